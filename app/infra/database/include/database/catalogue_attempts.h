#pragma once
// A change run in attempts, so that a library's catalogue, core.db or undo.db
// another program holds is waited for outside the change's locks (the write gate, the
// mutation lock, the journal, the connections' locks): meanwhile the other
// libraries' changes and every read go on.
//
// While an attempt runs on this thread and holds no catalogue yet, a held
// catalogue is not waited for: its write fails at once with the busy error
// naming the file, and every later catalogue write of the attempt is refused
// as busy too, so no library is written after it. core.db the same while the
// attempt has taken no write lock on it or on a catalogue: found held, every
// later write to it and to the catalogues is refused; undo.db the same (a
// journalled change writes its journal first). The attempt answers busy with
// nothing done; the runner lets go of its locks, waits for that file
// alone and runs the change again from its start, until the wait's limit (the
// busy timeout); then the change runs once more with the wait spent, where a
// held file fails at once as it would past the wait, and its answer stands.
// Once an attempt holds a catalogue (and may have written it), a held one is
// waited for where it is met, as outside attempts; core.db once the attempt
// took a write lock on it or on a catalogue. The catalogues with_catalogue_writes
// holds count only once it has committed them: until then a failure rolls
// every one back.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/held_database.h"

namespace orvane::infra::database {

class Connection;
class Db;
class DbError;

// Runs `attempt` as above. `attempt` takes its own locks and lets go of them
// before it returns, and returns true when it answered busy (nothing done, so
// it may run again). Inside another run, `attempt` runs once, in the outer
// run's attempt, and its busy answer is the outer attempt's. Blocks; any thread.
void run_in_attempts(const std::function<bool()>& attempt);

// The same for a change whose refusal travels as the text its face shows
// (the window's commands): it runs again while that text names a file
// another program holds. `change` takes its own locks (the gate first) and
// lets go of them before it returns.
template <typename Change>
auto run_change_in_attempts(Change&& change) -> decltype(change()) {
  std::optional<decltype(change())> out;
  run_in_attempts([&] {
    out.emplace(change());
    return !*out && held_database_in(out->error()).has_value();
  });
  return std::move(*out);
}

// A background road that keeps its work and takes it up again by itself
// (the scan): while one lives on this thread, a held catalogue is never
// waited for where it is met (its write fails at once with the busy error),
// so the road holds no lock while another program holds the file.
class CataloguesNotWaitedFor {
 public:
  CataloguesNotWaitedFor();
  ~CataloguesNotWaitedFor();
  CataloguesNotWaitedFor(const CataloguesNotWaitedFor&) = delete;
  CataloguesNotWaitedFor& operator=(const CataloguesNotWaitedFor&) = delete;
};

// Waits, holding nothing, until the catalogue `meta` can be written (then
// lets go of it at once) or `limit` passes. True when it could be written,
// or could not be opened (the next write says why). Blocks; any thread.
bool wait_for_catalogue(const std::filesystem::path& meta, std::chrono::milliseconds limit);

// On a thread that answers other requests besides its changes (an
// assistant's connection): while a change run in attempts there waits for a
// held file, holding no lock, `serve` is called every few tens of
// milliseconds to answer what may be answered meanwhile. It runs outside the
// change's attempt (its writes are its own) and is not called again from
// inside itself.
class WhileChangesWait {
 public:
  explicit WhileChangesWait(std::function<void()> serve);
  ~WhileChangesWait();
  WhileChangesWait(const WhileChangesWait&) = delete;
  WhileChangesWait& operator=(const WhileChangesWait&) = delete;

 private:
  std::function<void()> serve_;
  const std::function<void()>* outer_;
};

// How long a change waits for a held file in all: 5 s, the busy timeout; a
// test profile (ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1) may set it with
// ORVANE_HELD_FILE_WAIT_MS.
std::chrono::milliseconds held_file_wait_limit();

// True while this thread's change runs in attempts and holds no catalogue
// yet: a change writing several libraries one after another takes them all
// first (with_catalogue_writes), so that one found held leaves every one
// unwritten.
bool attempt_holds_no_catalogue();

// A change that writes several libraries' catalogues one after another
// calls this first: inside an attempt that holds no catalogue yet each is
// taken for writing and let go (with_catalogue_writes), so one another
// program holds answers busy before any library is written and the change
// runs again once it is free. Elsewhere it does nothing.
[[nodiscard]] Result<void, DbError> try_catalogues_first(Db& db, std::vector<std::string> uuids);

// A change that writes catalogues before core.db calls this first, so that a
// core.db another program holds refuses it before any library is written:
// core.db's write lock is tried at once (and let go); held, it answers busy
// naming core.db, and inside an attempt that has taken nothing yet the
// change runs again once core.db is free. Outside attempts it is waited for
// first, as every write of core.db is; inside an attempt that has taken a
// lock already, the change's own write of core.db waits for it.
[[nodiscard]] Result<void, DbError> try_core_first(Db& db);

// Called with a connection that may wait for a held catalogue where no
// other connection's busy handling applies (the one a change waits with
// outside its locks, the one a library is opened and migrated with), before
// it may wait: tests put their busy handler on it.
void set_catalogue_wait_hook_for_tests(std::function<void(Connection&, const std::filesystem::path& meta)> hook);

// A test's busy handler on `conn` in place of its timeout, kept across a
// catalogue write that fails at once; set_busy_timeout_ms drops it.
void set_busy_handler_for_tests(Connection& conn, int (*handler)(void*, int), void* context);

namespace detail {

// Hands `conn`, about to wait for `meta` if it is held, to the tests' hook.
void before_catalogue_wait(Connection& conn, const std::filesystem::path& meta);

// True while a change runs in attempts on this thread.
bool in_change_attempt();

// How Connection::begin_catalogue_write takes a catalogue's write lock.
enum class CatalogueTake { Wait, AtOnce, Refuse };
CatalogueTake catalogue_take();
// The attempt found `meta` held: later catalogue writes are refused.
void catalogue_found_held(const std::filesystem::path& meta);
// The attempt holds a catalogue: from now on held ones are waited for.
void catalogue_taken();
// The same for core.db's write lock, which a transaction of the core
// connection's writer takes when it begins.
CatalogueTake core_take();
// The attempt found core.db held: later writes to it and to the catalogues
// are refused.
void core_found_held(const std::filesystem::path& core);
// The attempt took core.db's write lock: from now on a held core.db is waited for.
void core_taken();
// The same for undo.db, which a journalled change writes first (its journal
// begins before the change writes anything else) and last: found held while
// the attempt has taken nothing, every later write is refused; once it has
// taken anything, a held undo.db is waited for.
CatalogueTake undo_take();
void undo_found_held(const std::filesystem::path& undo);
void undo_taken();

// While with_catalogue_writes takes several catalogues and runs its body
// with them, uncommitted, the attempt does not yet count as holding one.
class TakingSeveral {
 public:
  TakingSeveral();
  ~TakingSeveral();
  TakingSeveral(const TakingSeveral&) = delete;
  TakingSeveral& operator=(const TakingSeveral&) = delete;
};

}  // namespace detail
}  // namespace orvane::infra::database
