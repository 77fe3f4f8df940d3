// The DAW drop re-targeting of one drag.
#include "domain_export/daw_drop_watch.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/named_thread.h"

namespace orvane::domain::export_files {

namespace {

// The result is "ov-" plus 32 lowercase hex digits: the UUID text has 36 characters, four of them
// hyphens, which are dropped. The buffer holds 37 because the text is NUL-terminated.
std::string new_arm_id() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  std::string hex;
  for (const char* c = text; *c; ++c) {
    if (*c != '-') hex.push_back(*c);
  }
  return "ov-" + hex;
}

// Builds the fields shared by the drop_arm, drop_copies and drop_disarm messages. run_arm adds the
// items and options to the first of them.
json::Json request(std::string_view op, const std::string& arm) {
  json::Json r = json::Json::object();
  r["v"] = 1;
  r["op"] = std::string(op);
  r["arm"] = arm;
  return r;
}

// The arm a drop_arm reply names: its text, the JSON of another value, "-" when absent.
std::string answered_arm(const json::Json& reply) {
  if (!reply.is_object()) return "-";
  auto it = reply.find("arm");
  if (it == reply.end()) return "-";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Starts a detached thread; the watch stays alive through `self`.
bool spawn(std::string name, std::function<void()> body) {
  auto t = NamedThread::spawn(std::move(name), std::move(body));
  // A thread that cannot be started is reported as false, and each caller then has to put the
  // watch into a state that nobody waits on.
  if (!t) return false;
  t->detach();
  return true;
}

}  // namespace

std::string_view drop_refusal_name(DropRefusal refusal) {
  switch (refusal) {
    case DropRefusal::ArmFailed:
      return "armFailed";
    case DropRefusal::Timeout:
      return "timeout";
    case DropRefusal::CopyFailed:
      return "copyFailed";
  }
  // Reached only by a value outside the enum, which is reported like a failed arm.
  return "armFailed";
}

std::shared_ptr<DawDropWatch> DawDropWatch::start(std::shared_ptr<DawDropLink> link,
                                                  bool daw_send, std::optional<json::Json> items,
                                                  DawWatchTimes times) {
  std::shared_ptr<DawDropWatch> w(new DawDropWatch());
  w->arm_ = new_arm_id();
  w->times_ = times;
  w->link_ = std::move(link);
  // Without a send or a link no thread is started and host_ stays empty, so under_locked finds no
  // host and spawn_arm_locked sends nothing. hello_done_ is set so that waiters do not sit out
  // their bound.
  if (!daw_send || !w->link_) {
    w->hello_done_ = true;
    return w;
  }
  // Written before the hello thread exists and not changed afterwards, which is why choose_files
  // and run_arm can read it without the mutex.
  w->wait_for_copies_ = items.has_value();
  if (!spawn("orvane-daw-drop-hello", [w, items] { w->run_hello(items); })) {
    logging::warn(kDawLog, "DAW 連携: D&D の置き直しの相手を確かめるスレッドを作れません");
    std::lock_guard lock(w->mutex_);
    // The hello will not run, so it counts as done with no host. Otherwise choose_files would wait
    // the full hello_wait for a result that cannot come.
    w->hello_done_ = true;
  }
  return w;
}

// Runs on the hello thread. The link is asked without the mutex, so the drag can go on meanwhile;
// all results are then published under one lock, so whoever sees hello_done_ also sees the host
// and the request that belong to it.
void DawDropWatch::run_hello(std::optional<json::Json> items) {
  std::optional<DropHost> host = link_->find_host();
  if (host && host->pid == 0) host.reset();  // a host without its process cannot be recognised
  logging::debug(kDawLog, "DAW 連携: D&D の置き直しの相手 (連携中の DAW): {}",
                 host ? host->sock : std::string("なし"));
  std::optional<json::Json> arm_request;
  bool unbuildable = false;
  if (host && items) {
    auto built = link_->arm_request(*items);
    if (built) {
      arm_request = std::move(*built);
    } else {
      logging::warn(kDawLog,
                    "DAW 連携: D&D のコピーを頼む項目を組めません (REAPER の窓へのドロップは断ります): {}",
                    built.error());
      // The host is kept although the items failed. choose_files can then still recognise a drop
      // on it and refuse, instead of handing over the original files.
      unbuildable = true;
    }
  }
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
  arm_request_ = std::move(arm_request);
  items_unbuildable_ = unbuildable;
  hello_done_ = true;
  changed_.notify_all();
  // The pointer may have left the app while the host was still being looked for. note_left_app
  // could not send the arm then, so it is tried again here.
  spawn_arm_locked();
}

// The caller holds mutex_. The arm needs both a known host and a pointer that has left the app,
// and these come in either order, so both events call this and the later one sends. The NotSent
// test keeps it to one arm per drag, and a finished drag sends none.
void DawDropWatch::spawn_arm_locked() {
  if (arm_state_ != ArmState::NotSent || !host_ || !left_app_ || finished_) return;
  if (wait_for_copies_ && !arm_request_) {
    if (items_unbuildable_) {
      // Copies are wanted but cannot be asked for. Failed ends the wait in choose_files, whose
      // predicate goes on waiting only for Sending and Armed.
      arm_state_ = ArmState::Failed;
      changed_.notify_all();
    }
    return;
  }
  // Set before the thread starts, so a second call under the lock cannot send another arm.
  arm_state_ = ArmState::Sending;
  if (!spawn("orvane-daw-drop-arm", [w = shared_from_this()] { w->run_arm(); })) {
    logging::warn(kDawLog, "DAW 連携: D&D の控えを送るスレッドを作れません");
    arm_state_ = ArmState::Failed;
    changed_.notify_all();
  }
}

// Runs on the arm thread: sends drop_arm, publishes Armed or Failed, and then, if copies are
// wanted, polls drop_copies until they are done, a poll fails or the drag is finished. The mutex
// is released around each call to the link, so choose_files and finish are not held up by a slow
// reply.
void DawDropWatch::run_arm() {
  DropHost host;
  json::Json arm = request("drop_arm", arm_);
  {
    std::lock_guard lock(mutex_);
    // host_ is set here, since spawn_arm_locked starts this thread only with a host. A copy is
    // taken because the call below runs without the lock.
    host = *host_;
    if (arm_request_) {
      // Only these two fields are taken over, so the built request cannot replace v, op or arm.
      if (arm_request_->contains("items")) arm["items"] = (*arm_request_)["items"];
      if (arm_request_->contains("options")) arm["options"] = (*arm_request_)["options"];
    }
  }
  auto reply = link_->call(host, arm);
  std::optional<std::string> refused;  // why the extension holds no arm of ours
  if (!reply) {
    refused = reply.error();
  } else if (std::string got = answered_arm(*reply); got != arm_) {
    refused = fmt::format("drop_arm の応答の番号が違います (頼んだ: {}, 応答: {})", arm_, got);
  }
  const bool armed = !refused;
  {
    std::lock_guard lock(mutex_);
    arm_state_ = armed ? ArmState::Armed : ArmState::Failed;
    if (!armed) {
      logging::record(logging::Level::Warn, kDawLog, "DAW 連携: D&D の控え (コピーの開始) を頼めません",
                      {{"error", *refused}});
    }
    changed_.notify_all();
    // finish() may have run while the state was still Sending. It then only noted disarm_wanted_,
    // and the disarm is sent here once the reply is in. This happens after a failed arm too.
    if (finished_ && disarm_wanted_) spawn_disarm_locked();
    if (!armed || !wait_for_copies_) return;
  }
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Serves as the pause between polls, but finish() wakes it at once and ends the thread.
      if (changed_.wait_for(lock, times_.poll, [this] { return finished_; })) return;
    }
    auto copies = link_->call(host, request("drop_copies", arm_));
    std::lock_guard lock(mutex_);
    if (!copies || !copies->is_object()) {
      logging::record(logging::Level::Warn, kDawLog, "DAW 連携: D&D のコピーの進み具合を引けません",
                      {{"error", copies ? "応答がオブジェクトではありません: " + copies->dump() : copies.error()}});
      // One failed poll ends the polling. The flag releases choose_files, which would otherwise
      // wait until copies_wait runs out.
      copy_failed_ = true;
      changed_.notify_all();
      return;
    }
    if (auto w = copies->find("warnings"); w != copies->end() && w->is_array()) {
      for (const auto& text : *w) {
        if (text.is_string()) {
          logging::warn(kDawLog, "DAW 連携: D&D のコピーで拡張からの注意: {}",
                        text.get<std::string>());
        }
      }
    }
    // A missing "done" reads as false, so the loop asks again after the next pause.
    if (copies->value("done", false)) {
      std::vector<std::optional<std::string>> list;
      if (auto c = copies->find("copies"); c != copies->end() && c->is_array()) {
        for (const auto& entry : *c) {
          // An entry that is not a string keeps its place as an empty value: ["a.wav", null]
          // becomes a list of two whose second is unset. choose_files refuses such a list with
          // CopyFailed.
          list.push_back(entry.is_string() ? std::optional(entry.get<std::string>()) : std::nullopt);
        }
      }
      copies_ = std::move(list);
      changed_.notify_all();
      return;
    }
  }
}

// The caller holds mutex_. The flag is set before the thread is started, so at most one disarm is
// tried, even when the thread cannot be created.
void DawDropWatch::spawn_disarm_locked() {
  if (disarm_sent_ || !host_) return;
  disarm_sent_ = true;
  // Holds its own copies of the link, the host and the id, so the thread needs neither the watch
  // nor its mutex.
  auto body = [link = link_, host = *host_, arm = arm_] {
    auto r = link->call(host, request("drop_disarm", arm));
    if (r) {
      logging::debug(kDawLog, "DAW 連携: D&D の控えを捨てました");
    } else {
      logging::warn(kDawLog,
                    "DAW 連携: D&D の控えを捨てられません (用意したコピーが残ることがあります): {}",
                    r.error());
    }
  };
  if (!spawn("orvane-daw-drop-disarm", std::move(body))) {
    logging::warn(kDawLog,
                  "DAW 連携: D&D の控えを捨てるスレッドを作れません (用意したコピーが残ることがあります)");
  }
}

void DawDropWatch::note_left_app() {
  std::lock_guard lock(mutex_);
  // Repeated calls do nothing; the first one is enough, because run_hello retries the arm itself
  // once the host is known.
  if (left_app_) return;
  left_app_ = true;
  spawn_arm_locked();
}

// The caller holds mutex_. A window is on the host when it is not our own and its process id is
// the host's. It is also on the tracks when one of its first eight classes is among the host's
// window classes. With no host known yet, both are false.
DawDropWatch::Under DawDropWatch::under_locked(const PointerWindow& w) const {
  if (!host_ || w.own || !w.pid || *w.pid != host_->pid) return {};
  Under u{true, false};
  const std::size_t n = std::min<std::size_t>(w.classes.size(), 8);
  for (std::size_t i = 0; i < n && !u.on_tracks; ++i) {
    u.on_tracks = std::find(host_->window_classes.begin(), host_->window_classes.end(),
                            w.classes[i]) != host_->window_classes.end();
  }
  return u;
}

void DawDropWatch::record_release(const PointerWindow& under) {
  std::lock_guard lock(mutex_);
  released_ = true;
  // Judged with the host known at this moment and not worked out again later. finish() relies on
  // this value, not on where the pointer is by then.
  at_release_ = under_locked(under);
  logging::debug(kDawLog, "D&D: 離した瞬間のカーソルの下 on_host={} on_tracks={}",
                 at_release_.on_host, at_release_.on_tracks);
}

// A default Choice means the original files are handed over as they are. May block the caller for
// up to hello_wait plus copies_wait; the waits release the mutex, so the hello and arm threads can
// publish their results.
DawDropWatch::Choice DawDropWatch::choose_files(const PointerWindow& under) {
  if (!wait_for_copies_) return {};
  std::unique_lock lock(mutex_);
  // On a timeout host_ is still empty, as it is published together with hello_done_, so the next
  // test returns the default Choice.
  if (!changed_.wait_for(lock, times_.hello_wait, [this] { return hello_done_ || finished_; })) {
    logging::warn(kDawLog, "D&D: 連携中の DAW の確かめが間に合いません (元ファイルのまま渡します)");
  }
  if (!under_locked(under).on_host) return {};
  // A pointer over the host has left the app, even if note_left_app was not called yet. The arm
  // has to be on its way before the wait below can succeed.
  left_app_ = true;
  spawn_arm_locked();
  if (!released_ || !at_release_.on_host) return {};  // only passing over the DAW
  // Also ends when the state is neither Sending nor Armed, because no copies can arrive then.
  const bool in_time = changed_.wait_for(lock, times_.copies_wait, [this] {
    return copies_ || copy_failed_ || finished_ ||
           (arm_state_ != ArmState::Sending && arm_state_ != ArmState::Armed);
  });
  Choice choice;
  std::optional<DropRefusal> refusal;
  if (copies_) {
    // A partial set is not handed over: one missing copy refuses the whole drop.
    const bool whole = std::all_of(copies_->begin(), copies_->end(),
                                   [](const auto& c) { return c.has_value(); });
    if (whole) {
      // finish() names the arm only if the receiver really got these copies.
      copies_handed_ = true;
      choice.kind = Choice::Kind::Copies;
      for (const auto& c : *copies_) choice.copies.push_back(*c);
      return choice;
    }
    refusal = DropRefusal::CopyFailed;
  } else if (!in_time && arm_state_ == ArmState::Armed && !copy_failed_) {
    refusal = DropRefusal::Timeout;
  } else {
    refusal = DropRefusal::ArmFailed;
  }
  logging::warn(kDawLog,
                "D&D: 連携中の REAPER へ渡すコピーを用意できないため、ドロップを断りました "
                "(元ファイルは渡しません) reason={}",
                drop_refusal_name(*refusal));
  // The first refusal is kept, and finish() reports it even if files are asked for again.
  if (!refusal_) refusal_ = refusal;
  choice.kind = Choice::Kind::Refused;
  return choice;
}

// Ends the drag. The arm id is returned when the drop was taken, released on the host's tracks,
// accepted by the host and, where copies are wanted, made with the complete set from choose_files.
DawDropWatch::Finish DawDropWatch::finish(bool take) {
  Finish out;
  {
    std::lock_guard lock(mutex_);
    // Stops the polling in run_arm and keeps spawn_arm_locked from sending an arm after the end.
    finished_ = true;
    if (take && at_release_.on_host) {
      const bool copies_ok = !wait_for_copies_ ||
                             (copies_handed_ && copies_ &&
                              std::all_of(copies_->begin(), copies_->end(),
                                          [](const auto& c) { return c.has_value(); }));
      if (at_release_.on_tracks && arm_state_ == ArmState::Armed && copies_ok) {
        out.arm = arm_;
        if (copies_) {
          // Each entry has a value here: copies_ is filled only when wait_for_copies_ is set, and
          // copies_ok has then tested them all.
          for (const auto& c : *copies_) out.copies.push_back(*c);
        }
      }
    } else {
      disarm_wanted_ = true;
      // While the state is Sending the disarm is left to run_arm, which sends it after the reply.
      // For NotSent there is nothing to take back.
      if (arm_state_ == ArmState::Armed || arm_state_ == ArmState::Failed) spawn_disarm_locked();
    }
    out.refusal = refusal_;
  }
  // Wakes the polling thread and a waiting choose_files, so neither runs to its time limit.
  changed_.notify_all();
  return out;
}

ArmState DawDropWatch::arm_state_for_tests() const {
  std::lock_guard lock(mutex_);
  return arm_state_;
}

bool DawDropWatch::disarm_sent_for_tests() const {
  std::lock_guard lock(mutex_);
  return disarm_sent_;
}

bool DawDropWatch::await_hello_for_tests(std::chrono::milliseconds bound) const {
  std::unique_lock lock(mutex_);
  // Returns false if the hello is still running when the bound is over.
  return changed_.wait_for(lock, bound, [this] { return hello_done_; });
}

}  // namespace orvane::domain::export_files
