// Loading the index from segment files and rebuilding them from the stored
// embeddings, on a real data folder: which libraries are opened, which are
// built, what is skipped, and how failed swaps and failed loads recover.
#include "domain_similarity/index_loader.h"
#include "domain_similarity/removed_libraries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "similarity_db_fixture.h"

namespace orvane::domain::similarity {
namespace {

using IndexLoaderTest = SimilarityDbTest;

// Fills the similarity index from segment files or from stored embeddings on a real data folder,
// and checks which source each row came from. load_similarity_index opens a library's segment when
// it is usable and otherwise builds one from audio_features; rebuild_library_segment replaces a
// single library's segment and puts the old one back when the swap fails. Both work on the shared
// SimilarityState, whose load state falls back to NotLoaded after a failure so that another caller
// can try. Vectors lie along single axes, so the axis that comes back names the source.
TEST_F(IndexLoaderTest, LoadOpensBuildsAndSkipsLibraries) {
  const auto opened = add_lib(1), built = add_lib(2), empty = add_lib(3), foreign = add_lib(4);
  for (std::int64_t f : {1, 2}) add_file(opened, f);
  for (std::int64_t f : {1, 2, 3}) add_file(built, f);
  add_file(foreign, 1);
  // Library 1 has a current segment written earlier; its database rows differ
  // on purpose, so reading the file (not the database) is visible.
  fs::create_directories(seg(opened).parent_path());
  ASSERT_TRUE(write_segment_file(seg(opened), std::vector<SegmentEntry>{{2, quantize_vector(axis(7))}}));
  store_embedding(opened, 1, axis(1));
  // Library 2: embeddings only; one of the wrong size, one of a file that left.
  store_embedding(built, 1, axis(1));
  // 511 floats, one short of the 512 an embedding has.
  store_embedding(built, 2, std::vector<float>(511, 0.1f));
  store_embedding(built, 3, axis(3));
  store_embedding(built, 9, axis(9));
  // Library 4: a file of another format version is rebuilt.
  store_embedding(foreign, 1, axis(4));
  fs::create_directories(seg(foreign).parent_path());
  ASSERT_TRUE(write_segment_file(seg(foreign), {}));
  {
    // Opened for reading and writing together, since out alone would empty the file.
    std::fstream f(seg(foreign), std::ios::in | std::ios::out | std::ios::binary);
    // The format version is the four bytes at offset 4; the rest of the header stays as written.
    f.seekp(4);
    const std::uint32_t two = 2;
    f.write(reinterpret_cast<const char*>(&two), 4);
  }

  ASSERT_TRUE(load_similarity_index(*db, *state));
  EXPECT_EQ(state->load_state(), LoadState::Loaded);
  EXPECT_TRUE(embedding(1, 2));
  EXPECT_FALSE(embedding(1, 1)) << "the file, not the database, fills an opened library";
  EXPECT_TRUE(embedding(2, 1));
  EXPECT_FALSE(embedding(2, 2)) << "a stored value of the wrong size is left out";
  EXPECT_TRUE(embedding(2, 3));
  EXPECT_FALSE(embedding(2, 9)) << "a file that left the library is left out";
  EXPECT_TRUE(embedding(4, 1));
  // One row from library 1's file, files 1 and 3 of library 2, and one of library 4.
  EXPECT_EQ(rows(), 4u);
  EXPECT_TRUE(fs::exists(seg(built)));
  EXPECT_FALSE(fs::exists(state->root() / empty)) << "no folder for a library with nothing to store";
  auto rebuilt = open_segment_file(seg(foreign));
  ASSERT_TRUE(rebuilt);
  // The file was written with no entries, so a count of 1 shows that it was replaced on disk and
  // not just passed over.
  EXPECT_EQ((*rebuilt)->count(), 1u);
}

TEST_F(IndexLoaderTest, DamagedSegmentIsRebuiltNeverTrusted) {
  const auto uuid = add_lib(1);
  add_file(uuid, 1);
  store_embedding(uuid, 1, axis(1));
  fs::create_directories(seg(uuid).parent_path());
  ASSERT_TRUE(write_segment_file(seg(uuid), std::vector<SegmentEntry>{{1, quantize_vector(axis(5))}}));
  {
    std::fstream f(seg(uuid), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(16 + 76 + 5);
    f.put(static_cast<char>(-50));  // a value byte: length and header still right
  }
  ASSERT_TRUE(load_similarity_index(*db, *state));
  auto got = embedding(1, 1);
  ASSERT_TRUE(got);
  // The segment held axis 5 and the database axis 1, so these two components tell which was used.
  // The tolerance allows for quantisation.
  EXPECT_NEAR((*got)[1], 1.0f, 0.01f) << "rebuilt from the stored embedding";
  EXPECT_NEAR((*got)[5], 0.0f, 0.01f);
}

TEST_F(IndexLoaderTest, FailedLoadResetsTheStateAndTheNextCallRetries) {
  add_lib(1);
  dbs::testing::core_exec(*db, "ALTER TABLE libraries RENAME TO libraries_gone");
  EXPECT_FALSE(load_similarity_index(*db, *state));
  // Were the state left as loading or loaded, the next call would not try again.
  EXPECT_EQ(state->load_state(), LoadState::NotLoaded);
  dbs::testing::core_exec(*db, "ALTER TABLE libraries_gone RENAME TO libraries");
  EXPECT_TRUE(load_similarity_index(*db, *state));
  EXPECT_EQ(state->load_state(), LoadState::Loaded);
}

TEST_F(IndexLoaderTest, WaitersWakeWhenTheLoaderGivesUp) {
  const auto uuid = add_lib(1);
  add_file(uuid, 1);
  store_embedding(uuid, 1, axis(1));
  // Held in an optional so that the test can end the claim at a chosen moment with reset().
  std::optional<LoadClaim> claim;
  // Makes the test itself the first loader, so the thread below finds a load already under way.
  ASSERT_TRUE(state->begin_load());
  claim.emplace(*state);
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    EXPECT_TRUE(load_similarity_index(*db, *state));
    finished = true;
  });
  // It does not matter whether the thread is already waiting or has yet to call: once the claim is
  // gone, it has to load the index itself.
  claim.reset();  // the first loader fails without marking success
  waiter.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(state->load_state(), LoadState::Loaded);
  EXPECT_TRUE(embedding(1, 1)) << "the waiter loaded the index itself";
}

TEST_F(IndexLoaderTest, RebuildReplacesStagedRowsAndRemovesEmptiedLibraries) {
  const auto uuid = add_lib(1);
  for (std::int64_t f : {1, 2}) add_file(uuid, f);
  store_embedding(uuid, 1, axis(1));
  ASSERT_TRUE(load_similarity_index(*db, *state));
  {
    std::unique_lock lock(state->index_lock());
    // The staged row lies on axis 2 and the embedding stored below on axis 3, so component 3 shows
    // which of them survived.
    state->index().quantize_embedding(1, 2, axis(2));
  }
  store_embedding(uuid, 2, axis(3));
  ASSERT_TRUE(rebuild_library_segment(*db, *state, 1, uuid));
  auto two = embedding(1, 2);
  ASSERT_TRUE(two);
  EXPECT_NEAR((*two)[3], 1.0f, 0.01f) << "the file's entry replaced the staged row";
  {
    std::shared_lock lock(state->index_lock());
    // The replaced row must also give its staging slot back, not merely be hidden by the segment.
    EXPECT_EQ(state->index().staging_slots_for_tests(), 0u);
  }
  EXPECT_FALSE(fs::exists(seg(uuid).parent_path() / "segment.bin.building"));

  // With no embeddings left the rebuild still succeeds, by dropping the library from the index and
  // removing its folder.
  analysis_exec("DELETE FROM audio_features");
  ASSERT_TRUE(rebuild_library_segment(*db, *state, 1, uuid));
  EXPECT_FALSE(state->library_is_indexed(1));
  EXPECT_FALSE(fs::exists(seg(uuid).parent_path()));
}

TEST_F(IndexLoaderTest, RebuildWhoseRenameKeepsFailingReinstallsThePreviousSegment) {
  const auto uuid = add_lib(1);
  for (std::int64_t f : {1, 2}) add_file(uuid, f);
  store_embedding(uuid, 1, axis(1));
  ASSERT_TRUE(load_similarity_index(*db, *state));
  store_embedding(uuid, 2, axis(2));
  int renames = 0;
  std::vector<int> pauses;
  RebuildHooks hooks;
  // The comma expression counts the attempt and then returns EBUSY, so no file is moved.
  hooks.rename = [&](const fs::path&, const fs::path&) { return ++renames, EBUSY; };
  // Notes the requested pause instead of sleeping.
  hooks.pause = [&](int ms) { pauses.push_back(ms); };
  auto result = rebuild_library_segment(*db, *state, 1, uuid, hooks);
  ASSERT_FALSE(result);
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(result.error().display().rfind("io error: ", 0), 0u) << result.error().display();
  EXPECT_EQ(renames, 3);
  // Each attempt has its pause of 50 ms times its number, the third included.
  EXPECT_EQ(pauses, (std::vector<int>{50, 100, 150}));
  EXPECT_TRUE(embedding(1, 1)) << "the previous segment is installed again";
  // File 2 was only in the segment that could not be swapped in.
  EXPECT_FALSE(embedding(1, 2));
  EXPECT_FALSE(fs::exists(seg(uuid).parent_path() / "segment.bin.building"));
}

TEST(RemoveSegmentDir, RefusesNamesThatAreNotLibraryUuids) {
  orvane::testing::TempDir tmp;
  fs::create_directories(tmp / "root");
  fs::create_directories(tmp / "keep");
  // Joined to the root, this name would lead to the sibling folder keep, so it has to be refused
  // before anything is deleted.
  remove_segment_dir(tmp / "root", "../keep");
  EXPECT_TRUE(fs::exists(tmp / "keep"));
}

// Clearing every library leaves no similarity folder behind, also of a
// library the catalogue had already lost.
TEST(ForgetAllLibraries, TheWholeSimilarityFolderGoes) {
  orvane::testing::TempDir tmp;
  SimilarityState state(tmp / "similarity");
  const std::string listed(32, 'a'), unlisted(32, 'b');
  fs::create_directories(tmp / "similarity" / listed);
  fs::create_directories(tmp / "similarity" / unlisted);
  const auto epoch = state.removal_epoch().load();
  // Only the first library is listed; the other folder goes because the whole root is removed.
  forget_all_libraries(state, {{1, listed}});
  EXPECT_FALSE(fs::exists(tmp / "similarity"));
  // Compared with the value read before the call, so the starting number does not matter.
  EXPECT_EQ(state.removal_epoch().load(), epoch + 1);
}

}  // namespace
}  // namespace orvane::domain::similarity
