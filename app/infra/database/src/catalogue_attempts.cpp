// A change's attempts around a library catalogue another program holds.
#include "database/catalogue_attempts.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/logging.h"
#include "database/connection.h"

namespace orvane::infra::database {
namespace {

// The whole wait for a held file, as long as a statement's busy timeout.
constexpr std::chrono::milliseconds kWaitLimit{5000};
// How often a wait looks at what may be answered meanwhile (WhileChangesWait).
constexpr std::chrono::milliseconds kServeEvery{50};

struct Attempt {
  bool spent = false;       // the wait is over: held files fail at once
  bool holds = false;       // a catalogue was taken: held ones are waited for
  bool wrote_core = false;  // core.db's write lock was taken: a held core.db is waited for
  bool wrote_undo = false;  // undo.db's write lock was taken: a held undo.db is waited for
  int taking_several = 0;
  std::optional<std::filesystem::path> held;  // found held: the rest is refused
  bool held_core = false;                     // and it was core.db
  bool held_undo = false;                     // or undo.db
  bool busy_inside = false;                   // a run nested in this one answered busy
};

thread_local Attempt* current = nullptr;
thread_local int not_waited_for = 0;
thread_local const std::function<void()>* meanwhile = nullptr;

std::mutex hook_mutex;
std::function<void(Connection&, const std::filesystem::path&)>& wait_hook() {
  static std::function<void(Connection&, const std::filesystem::path&)> hook;
  return hook;
}

bool tests_wait_hook_set() {
  std::lock_guard lock(hook_mutex);
  return static_cast<bool>(wait_hook());
}

// What may be answered meanwhile, outside the attempt and its own wait.
void serve_meanwhile() {
  const std::function<void()>* serve = std::exchange(meanwhile, nullptr);
  Attempt* attempt = std::exchange(current, nullptr);
  struct Back {
    const std::function<void()>* serve;
    Attempt* attempt;
    ~Back() {
      meanwhile = serve;
      current = attempt;
    }
  } back{serve, attempt};
  (*serve)();
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

bool wait_until(const std::filesystem::path& meta, std::chrono::steady_clock::time_point deadline) {
  auto left = left_until(deadline);
  if (left.count() <= 0) return false;
  auto opened = Connection::open(meta, OpenFlags::kNoCreate);
  if (!opened) return true;
  // A test's busy handler decides the whole wait at once.
  const bool serving = meanwhile && !tests_wait_hook_set();
  auto slice = [&] { return static_cast<int>((serving ? std::min(left, kServeEvery) : left).count()); };
  if (!opened->set_busy_timeout_ms(slice())) return true;
  detail::before_catalogue_wait(*opened, meta);
  for (;;) {
    auto begun = opened->execute_batch("BEGIN IMMEDIATE");
    if (begun) break;
    left = left_until(deadline);
    if (!serving || !is_busy(begun.error()) || left.count() <= 0) return false;
    serve_meanwhile();
    left = left_until(deadline);
    if (left.count() <= 0) return false;
    if (!opened->set_busy_timeout_ms(slice())) return true;
  }
  (void)opened->execute_batch("ROLLBACK");
  return true;
}

// A test profile's wait, when it sets one.
std::optional<std::chrono::milliseconds> wait_limit_of_test_profile() {
  const char* allow = std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  const char* raw = std::getenv("ORVANE_HELD_FILE_WAIT_MS");
  if (!allow || std::string_view(allow) != "1" || !raw) return std::nullopt;
  const std::string_view digits(raw);
  if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::chrono::milliseconds(std::atol(raw));
}

}  // namespace

void run_in_attempts(const std::function<bool()>& attempt) {
  if (current) {
    if (attempt()) current->busy_inside = true;
    return;
  }
  Attempt state;
  current = &state;
  struct Leave {
    ~Leave() { current = nullptr; }
  } leave;
  const auto deadline = std::chrono::steady_clock::now() + held_file_wait_limit();
  for (;;) {
    state = Attempt{};
    const bool busy = attempt() || state.busy_inside;
    if (!busy || !state.held) return;
    logging::record(logging::Level::Warn, "orvane::infra::database",
                    state.held_undo   ? "undo.db が他のプログラムに保持中: 変更のロックを離して待つ"
                    : state.held_core ? "core.db が他のプログラムに保持中: 変更のロックを離して待つ"
                                      : "カタログが他のプログラムに保持中: 変更のロックを離して待つ",
                    {{"file", state.held->string()}});
    if (!wait_until(*state.held, deadline)) break;
  }
  state = Attempt{};
  state.spent = true;
  (void)attempt();
}

CataloguesNotWaitedFor::CataloguesNotWaitedFor() { ++not_waited_for; }
CataloguesNotWaitedFor::~CataloguesNotWaitedFor() { --not_waited_for; }

bool wait_for_catalogue(const std::filesystem::path& meta, std::chrono::milliseconds limit) {
  return wait_until(meta, std::chrono::steady_clock::now() + limit);
}

WhileChangesWait::WhileChangesWait(std::function<void()> serve) : serve_(std::move(serve)), outer_(meanwhile) {
  meanwhile = &serve_;
}

WhileChangesWait::~WhileChangesWait() { meanwhile = outer_; }

std::chrono::milliseconds held_file_wait_limit() {
  static const std::chrono::milliseconds limit = wait_limit_of_test_profile().value_or(kWaitLimit);
  return limit;
}

bool attempt_holds_no_catalogue() { return current && !current->spent && !current->holds && !current->held; }

void set_catalogue_wait_hook_for_tests(std::function<void(Connection&, const std::filesystem::path&)> hook) {
  std::lock_guard lock(hook_mutex);
  wait_hook() = std::move(hook);
}

namespace detail {

void before_catalogue_wait(Connection& conn, const std::filesystem::path& meta) {
  std::lock_guard lock(hook_mutex);
  if (wait_hook()) wait_hook()(conn, meta);
}

CatalogueTake catalogue_take() {
  if (not_waited_for > 0) return CatalogueTake::AtOnce;
  if (!current) return CatalogueTake::Wait;
  if (current->spent) return CatalogueTake::AtOnce;
  if (current->holds) return CatalogueTake::Wait;
  if (current->held) return CatalogueTake::Refuse;
  return CatalogueTake::AtOnce;
}

void catalogue_found_held(const std::filesystem::path& meta) {
  if (current && !current->spent && !current->held) current->held = meta;
}

void catalogue_taken() {
  if (current && current->taking_several == 0) current->holds = true;
}

bool in_change_attempt() { return current != nullptr; }

CatalogueTake core_take() {
  if (!current) return CatalogueTake::Wait;
  if (current->held && (current->held_core || current->held_undo)) return CatalogueTake::Refuse;
  // A catalogue found held leaves core.db as it was: what the change wrote
  // there before is taken back where it waits.
  if (current->holds || current->wrote_core || current->held) return CatalogueTake::Wait;
  return CatalogueTake::AtOnce;
}

void core_found_held(const std::filesystem::path& core) {
  if (!current || current->spent || current->held) return;
  current->held = core;
  current->held_core = true;
}

void core_taken() {
  if (current) current->wrote_core = true;
}

CatalogueTake undo_take() {
  if (!current) return CatalogueTake::Wait;
  if (current->held && current->held_undo) return CatalogueTake::Refuse;
  // The journal of what the change wrote, or of a refusal it takes back, is
  // written however long it waits.
  if (current->holds || current->wrote_core || current->wrote_undo || current->held) return CatalogueTake::Wait;
  return CatalogueTake::AtOnce;
}

void undo_found_held(const std::filesystem::path& undo) {
  if (!current || current->spent || current->held) return;
  current->held = undo;
  current->held_undo = true;
}

void undo_taken() {
  if (current) current->wrote_undo = true;
}

TakingSeveral::TakingSeveral() {
  if (current) ++current->taking_several;
}

TakingSeveral::~TakingSeveral() {
  if (!current) return;
  --current->taking_several;
  if (current->taking_several == 0 && !current->held) current->holds = true;
}

}  // namespace detail
}  // namespace orvane::infra::database
