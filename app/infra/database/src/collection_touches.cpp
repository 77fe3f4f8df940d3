// The touch scopes and the triggers that report collection rows written.
#include "database/collection_touches.h"

#include <sqlite3.h>

#include <atomic>

namespace orvane::infra::database {

// Collects the ids of the lists and folders that the current thread writes, so that a caller can
// update just those nodes. Temporary triggers on the collection tables call an SQL function, which
// adds the id to the thread's open CollectionTouchScope, or bumps a global counter when the thread
// has none. take_collection_touches hands over the ids and starts afresh. A connection reports
// nothing until report_collection_writes has run on it, because the function and the temporary
// triggers belong to that one connection.
struct CollectionTouchScope::State {
  CollectionTouches touches;
  bool overflow = false;
  // The writes without a scope counted when this scope opened or was last taken.
  std::uint64_t unscoped_seen = 0;
};

namespace {

// Points to the state of the innermost open scope on this thread, which that scope owns.
thread_local CollectionTouchScope::State* t_scope = nullptr;
// Collection rows written on threads with no scope (a scan, the watcher).
std::atomic<std::uint64_t> g_unscoped_writes{0};

constexpr int kFolder = 1;

void touch(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  sqlite3_result_null(ctx);
  // An id that is NULL or not an integer names no node and is ignored.
  if (argc != 2 || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) return;
  auto* scope = t_scope;
  if (!scope) {
    g_unscoped_writes.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (scope->overflow) return;
  const auto id = static_cast<std::uint32_t>(sqlite3_value_int64(argv[1]));
  auto& set = sqlite3_value_int(argv[0]) == kFolder ? scope->touches.folders : scope->touches.collections;
  set.insert(id);
  // Past the limit all the ids are dropped and only the flag is kept, since a partial set would
  // pass for a complete one.
  if (scope->touches.size() > kMaxNamedTouches) {
    scope->overflow = true;
    scope->touches = {};
  }
}

// A list's own row, its members' rows, a folder's row: each names its node
// before and after the write (a member moved between lists names both).
constexpr const char* kTriggers = R"sql(
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_list_ins AFTER INSERT ON main.lists
  BEGIN SELECT orvane_collection_touch(0, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_list_upd AFTER UPDATE ON main.lists
  BEGIN SELECT orvane_collection_touch(0, OLD.id), orvane_collection_touch(0, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_list_del AFTER DELETE ON main.lists
  BEGIN SELECT orvane_collection_touch(0, OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_folder_ins AFTER INSERT ON main.list_folders
  BEGIN SELECT orvane_collection_touch(1, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_folder_upd AFTER UPDATE ON main.list_folders
  BEGIN SELECT orvane_collection_touch(1, OLD.id), orvane_collection_touch(1, NEW.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_folder_del AFTER DELETE ON main.list_folders
  BEGIN SELECT orvane_collection_touch(1, OLD.id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_item_ins AFTER INSERT ON main.list_items
  BEGIN SELECT orvane_collection_touch(0, NEW.list_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_item_upd AFTER UPDATE OF list_id ON main.list_items
  BEGIN SELECT orvane_collection_touch(0, OLD.list_id), orvane_collection_touch(0, NEW.list_id); END;
CREATE TEMP TRIGGER IF NOT EXISTS orvane_touch_item_del AFTER DELETE ON main.list_items
  BEGIN SELECT orvane_collection_touch(0, OLD.list_id); END;
)sql";

}  // namespace

// Keeps the enclosing scope's pointer for the destructor to put back, so scopes must close in
// reverse order and on the thread that opened them.
CollectionTouchScope::CollectionTouchScope() : outer_(t_scope), state_(new State) {
  state_->unscoped_seen = g_unscoped_writes.load(std::memory_order_relaxed);
  t_scope = state_;
}

CollectionTouchScope::~CollectionTouchScope() {
  t_scope = outer_;
  delete state_;
}

// An empty set means that nothing was written; nullopt means that the written nodes cannot be
// named, so the caller must assume any of them changed.
std::optional<CollectionTouches> take_collection_touches() {
  auto* scope = t_scope;
  if (!scope) return std::nullopt;
  const auto unscoped = g_unscoped_writes.load(std::memory_order_relaxed);
  // A write on a scopeless thread spoils the answer too: with 5 seen at the last take and 7 now,
  // two writes went unnamed.
  const bool told = !scope->overflow && unscoped == scope->unscoped_seen;
  CollectionTouches touches = std::move(scope->touches);
  scope->touches = {};
  scope->overflow = false;
  scope->unscoped_seen = unscoped;
  if (!told) return std::nullopt;
  return touches;
}

SqlResult<void> report_collection_writes(Connection& conn) {
  // Registered before the triggers are created, so that the function exists by the time one fires.
  const int rc = sqlite3_create_function_v2(conn.raw(), "orvane_collection_touch", 2, SQLITE_UTF8, nullptr, touch,
                                            nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return unexpected(SqliteError::failure(rc, rc, sqlite3_errstr(rc)));
  return conn.execute_batch(kTriggers);
}

}  // namespace orvane::infra::database
