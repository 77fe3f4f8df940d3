// A change's attempts around a library catalogue another program holds.
#include "database/catalogue_attempts.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include "base/logging.h"
#include "database/connection.h"

namespace orvane::infra::database {
namespace {

// The whole wait for a held catalogue, as long as a statement's busy timeout.
constexpr std::chrono::milliseconds kWaitLimit{5000};

struct Attempt {
  bool spent = false;    // the wait is over: held catalogues fail at once
  bool holds = false;    // a catalogue was taken: held ones are waited for
  int taking_several = 0;
  std::optional<std::filesystem::path> held;  // found held: the rest is refused
};

thread_local Attempt* current = nullptr;
thread_local int not_waited_for = 0;

std::mutex hook_mutex;
std::function<void(Connection&, const std::filesystem::path&)>& wait_hook() {
  static std::function<void(Connection&, const std::filesystem::path&)> hook;
  return hook;
}

bool wait_until(const std::filesystem::path& meta, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  auto opened = Connection::open(meta, OpenFlags::kNoCreate);
  if (!opened) return true;
  if (!opened->set_busy_timeout_ms(static_cast<int>(left.count()))) return true;
  detail::before_catalogue_wait(*opened, meta);
  if (!opened->execute_batch("BEGIN IMMEDIATE")) return false;
  (void)opened->execute_batch("ROLLBACK");
  return true;
}

}  // namespace

void run_in_attempts(const std::function<bool()>& attempt) {
  if (current) {
    (void)attempt();
    return;
  }
  Attempt state;
  current = &state;
  struct Leave {
    ~Leave() { current = nullptr; }
  } leave;
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  for (;;) {
    state = Attempt{};
    const bool busy = attempt();
    if (!busy || !state.held) return;
    logging::record(logging::Level::Warn, "orvane::infra::database", "カタログが他のプログラムに保持中: 変更のロックを離して待つ",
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
