#pragma once
// Locking or unlocking a collection: the window's lock, which no other face
// offers, so nothing is journalled. A locked collection refuses changes to
// its members and their order; a system list ("check", "history") is never
// locked or unlocked here.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"

namespace orvane::domain::mutation {

struct CollectionLockRequest {
  std::uint32_t list_id = 0;
  bool locked = false;
  ChangeAnnouncer* announcer = nullptr;  // told once the flag is written
};

enum class CollectionLockStage {
  Gone,   // no list has the id, or it is a system list: nothing written
  Write,  // the catalogue could not be written
};

struct CollectionLockFailure {
  CollectionLockStage stage = CollectionLockStage::Write;
  std::string reason;  // Gone: "ロック対象のコレクションが見つかりません (id={}、または system)"
};

[[nodiscard]] Result<void, CollectionLockFailure> set_collection_lock(infra::database::Db& db,
                                                                    const CollectionLockRequest& request);

}  // namespace orvane::domain::mutation
