// The window's library list says which libraries' syncing waits and for what,
// as the watcher publishes it, and forgets it once syncing goes on.
#include "library_harness.h"

#include "watch/held_libraries.h"

namespace orvane::commands::library::testing {
namespace {

namespace watch = infra::watch;

// Publishes one hold after another for a single library and reads the library list after each. The
// syncHeld field must match the hold's kind and reason, with the extra fields present just for the
// kinds that have them, while a second library stays null throughout. Publishing an empty set at
// the end must clear the field again.
TEST_F(LibraryCommandsTest, TheListCarriesEachHoldAndDropsItWhenSyncingGoesOn) {
  // Empty folders are enough and no scan is run, since a registered library is listed with or
  // without files.
  const std::uint32_t held_id = register_folder(make_tree("held", 0));
  const std::uint32_t other_id = register_folder(make_tree("other", 0));
  auto held = std::make_shared<watch::HeldLibraries>();
  // The registry and the test share this one object, so what the test publishes is what the list
  // command reads.
  registry->manage(held);
  const std::string removal_reason = "ライブラリの登録 20 件のうち 19 件が見つからないため同期を中止しました";
  struct Case {
    const char* name;
    watch::Hold hold;
    json::Json shown;
  };
  // The pair {19, 20} comes out as missing 19 and rows 20, and the damaged data file adds its
  // name. The other holds leave these empty, and their keys must then be absent, because the
  // objects are compared whole.
  const std::vector<Case> cases{
      {"a full disk", {watch::HoldKind::DiskFull, std::string(watch::kDiskFullHoldReason), {}},
       {{"kind", "disk-full"}, {"reason", watch::kDiskFullHoldReason}}},
      {"a failing disk", {watch::HoldKind::Storage, std::string(watch::kStorageFailureHoldReason), {}},
       {{"kind", "storage"}, {"reason", watch::kStorageFailureHoldReason}}},
      {"a damaged catalogue", {watch::HoldKind::Catalogue, std::string(watch::kCatalogueDamagedHoldReason), {}},
       {{"kind", "catalogue"}, {"reason", watch::kCatalogueDamagedHoldReason}}},
      {"a damaged core.db, named", {watch::HoldKind::DataFile, watch::data_file_damaged_hold_reason("core.db"), {}, "core.db"},
       {{"kind", "data-file"}, {"reason", watch::data_file_damaged_hold_reason("core.db")}, {"file", "core.db"}}},
      {"a held removal, with its share", {watch::HoldKind::Removal, removal_reason, {19, 20}},
       {{"kind", "removal"}, {"reason", removal_reason}, {"missing", 19}, {"rows", 20}}},
      {"an unreadable folder", {watch::HoldKind::Folder, "root unreadable", {}},
       {{"kind", "folder"}, {"reason", "root unreadable"}}},
  };
  auto entry = [&](std::uint32_t id) {
    for (const auto& l : call("list_libraries", json::Json::object()).value)
      if (l["id"] == id) return l;
    ADD_FAILURE() << "library " << id << " is not listed";
    // Spelled out as a Json because both returns of the lambda must deduce the same type.
    return json::Json(nullptr);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each publish replaces the whole set, so nothing of the previous case's hold remains.
    held->publish({{held_id, c.hold}});
    EXPECT_EQ(entry(held_id)["syncHeld"], c.shown);
    EXPECT_EQ(entry(other_id)["syncHeld"], nullptr);
  }
  held->publish({});
  EXPECT_EQ(entry(held_id)["syncHeld"], nullptr);
}

}  // namespace
}  // namespace orvane::commands::library::testing
