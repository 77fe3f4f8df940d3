#include "domain_mutation/collection_clearing.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

Result<void, DbError> clear_collection_tree(infra::database::Db& database, ChangeAnnouncer* announcer) {
  auto cleared = db::with_core_mut(database, [](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    // Folders are let go of their parents first, so no folder is deleted under another.
    ORVANE_TRY(c.execute_batch("DELETE FROM lists WHERE kind IN ('collection', 'smart'); "
                               "UPDATE list_folders SET parent_folder_id = NULL; DELETE FROM list_folders;"));
    ORVANE_TRY(tx.commit());
    return {};
  });
  ORVANE_TRY(cleared);
  if (announcer) {
    MutationBroadcastPlan plan;
    plan.collections = true;
    announcer->announce(plan);
  }
  return {};
}

}  // namespace orvane::domain::mutation
