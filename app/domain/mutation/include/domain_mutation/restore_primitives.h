#pragma once
// Write-backs of journalled collection, smart-collection and watch-flag
// changes, shared by undo, redo, compensation and the start-up recovery. Each
// writes only while the catalogue still shows the state the reversed step left
// behind; otherwise it writes nothing and says so, which is never an error, so
// a write-back can be repeated and never overwrites a later change by the user.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_collections/member_order.h"
#include "domain_mutation/journal_store.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

using ItemKey = collections::MemberKey;  // (library id, file id)

// The uuid of collection (`is_collection`) or collection folder `id`.
[[nodiscard]] Result<std::optional<std::string>, DbError> collection_node_uuid(Db& db, bool is_collection,
                                                                               std::uint32_t id);
// A collection's members in display order.
[[nodiscard]] Result<std::vector<ItemKey>, DbError> list_item_keys(Db& db, std::uint32_t collection_id);

// Both check, under one hold of the core lock, that the collection still has
// `expected_uuid` (Other "コレクションの同一性が変わりました (削除→再作成の可能性)"), is not
// locked (Rejected/Locked) and is not smart (Other); the count of rows changed.
[[nodiscard]] Result<std::uint32_t, DbError> insert_list_items(Db& db, std::uint32_t collection_id,
                                                               const std::vector<CollectionItemSnapshot>& items,
                                                               const std::optional<std::string>& expected_uuid);
[[nodiscard]] Result<std::uint32_t, DbError> delete_list_items(Db& db, std::uint32_t collection_id,
                                                               const std::vector<ItemKey>& keys,
                                                               const std::optional<std::string>& expected_uuid);

// True when written; false when the smart collection is gone or its query is
// no longer `expected`.
[[nodiscard]] Result<bool, DbError> restore_smart_query(Db& db, const std::string& uuid, const std::string& expected,
                                                        const std::string& target);
[[nodiscard]] Result<bool, DbError> restore_watch_enabled(Db& db, const std::string& library_uuid, bool expected,
                                                          bool target);
// Reorders a live plain collection to `target` while its current order still
// hashes to `expected_hash`. Errors: display texts.
[[nodiscard]] Result<bool, std::string> restore_collection_item_order(Db& db, const std::string& collection_uuid,
                                                                      const std::vector<ItemPlace>& target,
                                                                      const std::string& expected_hash);

// Makes a library set what a LibrarySet record says before (`undo`) or after
// the change, with the sets' order, while the set still is what the change
// left (name and members) and no other set took its name. Errors: texts
// ("not a library set record" for another record).
[[nodiscard]] Result<bool, std::string> restore_library_set(Db& db, const OpRecord& record, bool undo);

}  // namespace orvane::domain::mutation
