// Portable root matching on temporary trees with a fake mount table.
#include "library_harness.h"

#include "base/unicode.h"
#include "database/libraries.h"
#include "database/root_resolver.h"
#include "database/shared_helpers.h"
#include "domain_library/root_matching.h"
#include "domain_similarity/worker_signal.h"
#include "matching_followup.h"
#include "scan/root_presence.h"
#include "scan/root_cache.h"
#include "test_support/capability.h"
#include "test_support/small_tmpfs.h"

namespace orvane::commands::library::testing {
namespace {

namespace dl = domain::library;

class RootMatching : public LibraryCommandsTest {
 protected:
  // A scanned library whose stored root now names a place that is gone.
  // Each library's files sit in a folder named after it, so no library's
  // files are found below another's root.
  std::uint32_t moved_library(const std::string& name, const std::string& old_root) {
    std::uint32_t id = scanned_library(name, 4, next_channel++, "in-" + name);
    core("UPDATE libraries SET root_path = '" + old_root + "' WHERE id = " + std::to_string(id));
    return id;
  }
  void move_to(const std::string& name, const std::filesystem::path& to) { move_to_again(tmp.path() / "trees" / name, to); }
  void move_to_again(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::rename(from, to);
  }
  dl::MatchingContext context() {
    dl::MatchingContext ctx;
    ctx.db = db.get();
    ctx.portable_root = stick / "orvane";
    ctx.data_folder = stick / "orvane" / "data";
    ctx.mount_points = {"/", stick.string()};
    std::filesystem::create_directories(ctx.data_folder);
    return ctx;
  }
  std::optional<std::string> resolved(std::uint32_t id) {
    auto uuid = infra::database::require_library_uuid(*db, id);
    return db->root_resolver().resolve(*uuid, "/stored");
  }

  std::filesystem::path stick = tmp.path() / "stick";
  int next_channel = 1;
};

TEST_F(RootMatching, TailStorageSearchCacheAndFailure) {
  start_worker();
  std::uint32_t tail = moved_library("tail", "/old/place/Sounds/tail");
  std::uint32_t deep = moved_library("deep", "/old/xyz/deep");
  std::uint32_t lost = moved_library("lost", "/old/lost");
  move_to("tail", stick / "Sounds" / "tail");
  move_to("deep", stick / "far" / "away" / "deep");
  std::filesystem::remove_all(tmp.path() / "trees" / "lost");

  auto first = dl::run_startup_root_matching(context());
  EXPECT_EQ(first.resolved, 2u);
  EXPECT_EQ(first.from_cache, 0u);
  ASSERT_EQ(first.failed.size(), 1u);
  EXPECT_EQ(first.failed[0].library_id, lost);
  EXPECT_EQ(first.failed[0].path, "old/lost");  // wire form
  EXPECT_EQ(resolved(tail), (stick / "Sounds" / "tail").string());
  EXPECT_EQ(resolved(deep), (stick / "far" / "away" / "deep").string());
  EXPECT_EQ(resolved(lost), std::nullopt);
  auto cache = infra::scan::load_root_cache(stick / "orvane" / "data");
  EXPECT_EQ(cache.entries[*infra::database::require_library_uuid(*db, tail)], "../Sounds/tail");
  const auto uuid = [&](std::uint32_t id) { return *infra::database::require_library_uuid(*db, id); };
  EXPECT_EQ(first.relocated, (std::vector<std::string>{uuid(tail), uuid(deep)})) << "found away from their stored roots";

  // The next run finds both through the cache, where they were.
  auto second = dl::run_startup_root_matching(context());
  EXPECT_EQ(second.resolved, 2u);
  EXPECT_EQ(second.from_cache, 2u);
  EXPECT_TRUE(second.relocated.empty());
  db->root_resolver().remove_root(uuid(deep));  // as at a fresh start
  move_to_again(stick / "far" / "away" / "deep", stick / "Sounds" / "deep");
  auto third = dl::run_startup_root_matching(context());
  EXPECT_EQ(third.relocated, (std::vector<std::string>{uuid(deep)})) << "away from where the cache had it";

  // The catalogue keeps the stored roots.
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM libraries WHERE root_path LIKE '/old/%'"), 3);
}

// The search for a moved library stays on the program's own storage: another
// disk mounted inside it is never walked.
TEST_F(RootMatching, TheSearchNeverEntersAnotherStorage) {
  start_worker();
  std::uint32_t away = moved_library("away", "/old/xyz/away");
  move_to("away", stick / "mnt" / "other" / "away");
  auto ctx = context();
  ctx.mount_points.push_back((stick / "mnt" / "other").string());
  auto outcome = dl::run_startup_root_matching(ctx);
  EXPECT_EQ(outcome.resolved, 0u);
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].library_id, away);
  // On the program's storage the same place is found.
  outcome = dl::run_startup_root_matching(context());
  EXPECT_EQ(outcome.resolved, 1u);
}

// Another storage mounted below the search start that the mount table given
// does not name (mounted after it was read, or hidden from this process) is
// told apart by its device: it is not walked either.
TEST_F(RootMatching, AStorageTheMountTableDoesNotNameIsNotWalkedEither) {
  start_worker();
  std::uint32_t away = moved_library("away", "/old/xyz/away");
  const std::filesystem::path other = stick / "mnt" / "other";
  std::filesystem::create_directories(other);
  orvane::testing::SmallTmpfs disk(std::uint64_t{16} << 20, other);
  if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs here (mounting needs root)");
  std::filesystem::copy(tmp.path() / "trees" / "away", other / "away", std::filesystem::copy_options::recursive);
  std::filesystem::remove_all(tmp.path() / "trees" / "away");
  auto outcome = dl::run_startup_root_matching(context());  // names "/" and the stick only
  EXPECT_EQ(outcome.resolved, 0u);
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].library_id, away);
  EXPECT_EQ(resolved(away), std::nullopt);
}

// A run after which a root is found gone or back wakes the analysis: the
// sounds of a drive plugged in again need not wait for its next round.
TEST_F(RootMatching, APresenceThatChangesWakesTheAnalysis) {
  start_worker();
  auto presence = std::make_shared<infra::scan::RootPresence>(std::make_shared<infra::scan::RootProber>());
  registry->manage(presence);
  auto signal = std::make_shared<domain::similarity::SimilarityWorkerSignal>();
  registry->manage(signal);
  const auto taken = [&] {
    return signal->wait_for(std::chrono::milliseconds(0)) == domain::similarity::SimilarityWorkerSignal::Waited::Woken;
  };
  std::uint32_t id = scanned_library("plugged", 2, next_channel++);
  after_matching(app, *db, false, id);
  taken();  // whatever the first look found
  std::filesystem::rename(tmp.path() / "trees" / "plugged", tmp.path() / "unplugged");
  after_matching(app, *db, false, id);
  EXPECT_TRUE(presence->is_marked_missing(id));
  EXPECT_TRUE(taken());
  after_matching(app, *db, false, id);
  EXPECT_FALSE(taken()) << "nothing changed, nothing to wake for";
  std::filesystem::rename(tmp.path() / "unplugged", tmp.path() / "trees" / "plugged");
  after_matching(app, *db, false, id);
  EXPECT_FALSE(presence->is_marked_missing(id));
  EXPECT_TRUE(taken());
}

TEST_F(RootMatching, PartialMatchWarnsAndCancelFailsTheRest) {
  start_worker();
  std::uint32_t partial = moved_library("partial", "/old/partial");
  std::uint32_t other = moved_library("other", "/old/other");
  move_to("partial", stick / "partial");
  move_to("other", stick / "other");
  std::filesystem::remove(stick / "partial" / "in-partial" / "1.wav");

  auto outcome = dl::run_startup_root_matching(context(), partial);
  EXPECT_EQ(outcome.resolved, 1u);
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_EQ(outcome.warnings[0].missing, std::vector<std::string>{"in-partial/1.wav"});

  infra::database::startup_matching_cancel_flag() = true;
  auto cancelled = dl::run_startup_root_matching(context());
  infra::database::startup_matching_cancel_flag() = false;
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.failed.size(), 2u);
  EXPECT_EQ(cancelled.resolved, 0u);
  (void)other;
}

TEST_F(RootMatching, CommandsAreForThePortableEditionOnly) {
  EXPECT_EQ(call("run_portable_matching", json::Json::object()).value, "ポータブル版ではないためマッチングできません");
  const std::uint32_t id = register_folder(make_tree("stick", 0));
  EXPECT_EQ(call("run_portable_matching_single", {{"libraryId", id}}).value,
            "ポータブル版ではないためマッチングできません");
}

TEST(CandidateMatcher, FoldersFilesAndAnchors) {
  std::vector<infra::database::SampledFile> sample;
  for (int i = 0; i < 30; ++i) sample.push_back({i, "dir" + std::to_string(i % 25) + "/f" + std::to_string(i) + ".wav", 1, {}, {}, {}, {}});
  sample.push_back({99, "top.wav", 1, {}, {}, {}, {}});
  auto m = dl::match_startup_candidates(sample, std::string("Lib"));
  EXPECT_EQ(m.folders.size(), 20u);
  EXPECT_EQ(m.folders.front(), "dir0");
  EXPECT_EQ(m.folders.back(), "dir9");  // sorted: dir0, dir1, dir10 ... dir9
  EXPECT_EQ(m.files.size(), 20u);
  EXPECT_EQ(m.anchors.size(), 3u);
  EXPECT_EQ(m.name, "lib");
}

// A moved library copied from another system holds its names decomposed,
// wholly or letter by letter: its folder is still the one that matches.
TEST(CandidateMatcher, AFolderWhoseNamesAreDecomposedIsFound) {
  orvane::testing::TempDir tmp;
  const std::string stored[] = {"K\xC3\xA4se.wav", "Gr\xC3\xBCn\xC3\xA9/B\xC3\xA4r_\xC3\x84pfel.wav"};
  const std::string disk[] = {to_nfd(stored[0]), "Gru\xCC\x88n\xC3\xA9/Ba\xCC\x88r_\xC3\x84pfel.wav"};
  std::vector<infra::database::SampledFile> sample;
  for (int i = 0; i < 2; ++i) {
    sample.push_back({i, stored[i], 100, {}, {}, {}, {}});
    orvane::testing::write_text(tmp / "disk" / "Copied" / disk[i], "x");
  }
  std::filesystem::create_directories(tmp / "disk" / "Other");
  auto found = dl::search_candidate_roots(tmp / "disk", dl::match_startup_candidates(sample, std::nullopt), {}, {});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::optional<std::filesystem::path>(tmp / "disk" / "Copied"));
}

}  // namespace
}  // namespace orvane::commands::library::testing
