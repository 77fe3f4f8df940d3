// Screen questions and the window's answers.
#include "scratch_cli/screen_questions.h"

#include "base/logging.h"

namespace orvane::scratch_cli {
namespace {
// Matches each question sent to the window with its answer by number. ask enters a slot in
// pending_, sends the event and sleeps on signal_; answer fills the slot, or page_load_started
// closes it, and both wake the sleepers. ready must be called again after each main page load
// before ask sends anything. mutex_ guards the table, the numbers and the slots' contents.
constexpr const char* kLog = "orvane::scratch_cli::screen";
}  // namespace

Result<json::Json, ScreenFailure> ScreenQuestions::ask(std::string_view kind, const Emit& emit,
                                                       std::chrono::milliseconds timeout) {
  auto not_ready = [](std::string reason) { return unexpected(ScreenFailure{ScreenFailure::Kind::NotReady, std::move(reason)}); };
  std::uint64_t id = 0;
  auto slot = std::make_shared<Slot>();
  {
    std::lock_guard lock(mutex_);
    // The page's word holds for one generation: given at generation 3, it lapses when a page load
    // makes it 4.
    if (!ready_ || *ready_ != page_generation_) return not_ready("the window has not started listening");
    id = next_id_++;
    // Entered before the question is sent, so an answer that comes at once finds it.
    pending_.emplace(id, slot);
  }
  json::Json payload = json::Json::object();
  payload["id"] = id;
  payload["kind"] = std::string(kind);
  // A window that acts (a play still being prepared) answers before this.
  payload["answerWithinMs"] = timeout.count();
  // Sent without the mutex, since the window may answer from inside this call and locking again on
  // the same thread would deadlock.
  if (auto sent = emit("cli-screen-query", payload); !sent) {
    remove(id);
    logging::warn(kLog, "CLI: 画面への問い合わせを送れません kind={} error={}", kind, sent.error());
    return not_ready("the question could not be sent to the window");
  }
  std::unique_lock lock(mutex_);
  // All waiting questions share one signal, so each looks at its own slot. The shared pointer
  // keeps that slot alive after answer or a page load takes it out of the table.
  const bool settled = signal_.wait_for(lock, timeout, [&] { return slot->message.has_value() || slot->closed; });
  // After a timeout the entry is still there; removing it makes a later answer find nothing.
  pending_.erase(id);
  // Tested before `closed`, so an answer that came just ahead of a reload still counts.
  if (slot->message) {
    auto message = std::move(*slot->message);
    lock.unlock();
    if (message) return std::move(*message);
    logging::warn(kLog, "CLI: 画面が問い合わせに失敗を返しました kind={} reason={}", kind, message.error());
    const auto kind = message.error() == kDialogOpenAnswer ? ScreenFailure::Kind::DialogOpen : ScreenFailure::Kind::Internal;
    return unexpected(ScreenFailure{kind, "the app window could not answer: " + message.error()});
  }
  lock.unlock();
  if (settled) return not_ready("the window started reloading");
  logging::warn(kLog, "CLI: 画面が時間内に答えませんでした kind={} timeout_ms={}", kind, timeout.count());
  return not_ready("the window did not answer in time");
}

void ScreenQuestions::answer(std::uint64_t id, Result<json::Json, std::string> message) {
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(id);
    if (it != pending_.end()) {
      it->second->message = std::move(message);
      pending_.erase(it);
      signal_.notify_all();
      return;
    }
  }
  logging::info(kLog, "CLI: 待ち手の居ない画面の答えを捨てました (上限切れの後に届いた) id={}", id);
}

void ScreenQuestions::ready() {
  std::lock_guard lock(mutex_);
  ready_ = page_generation_;
}

void ScreenQuestions::page_load_started() {
  std::lock_guard lock(mutex_);
  ++page_generation_;
  for (auto& [id, slot] : pending_) slot->closed = true;
  pending_.clear();
  signal_.notify_all();
}

void ScreenQuestions::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  pending_.erase(id);
}

ScreenQuestions& screen_questions() {
  static ScreenQuestions table;
  return table;
}

}  // namespace orvane::scratch_cli
