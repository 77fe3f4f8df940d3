/*
 * Sets or clears the lock flag of one list with a single UPDATE, then announces the change to
 * collections. System lists are excluded in the SQL itself, so they look the same as a missing id.
 * A database error and an untouched row are reported as separate stages.
 */
#include "domain_mutation/collection_lock.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

Result<void, CollectionLockFailure> set_collection_lock(infra::database::Db& database,
                                                        const CollectionLockRequest& r) {
  auto changed = db::with_core_mut(database, [&](Connection& c) -> Result<std::int64_t, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("UPDATE lists SET locked = ?2 WHERE id = ?1 AND kind != 'system'"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(r.list_id)));
    ORVANE_TRY(st.bind(2, static_cast<std::int64_t>(r.locked ? 1 : 0)));
    ORVANE_TRY_ASSIGN(auto rows, st.execute());
    return rows;
  });
  if (!changed) return unexpected(CollectionLockFailure{CollectionLockStage::Write, changed.error().display()});
  // SQLite counts matched rows even when the value stays the same, so locking a locked collection
  // again succeeds; zero means that no row matched.
  if (*changed == 0) {
    return unexpected(CollectionLockFailure{
        CollectionLockStage::Gone,
        "ロック対象のコレクションが見つかりません (id=" + std::to_string(r.list_id) + "、または system)"});
  }
  if (r.announcer) {
    MutationBroadcastPlan plan;
    plan.collections = true;
    r.announcer->announce(plan);
  }
  return {};
}

}  // namespace orvane::domain::mutation
