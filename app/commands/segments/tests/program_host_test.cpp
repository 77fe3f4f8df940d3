// The program host on a real catalogue: a library file resolves with its
// identity and the hash of its stored analysis; an unanalysed file is
// NotAnalyzed; a missing file or a library being deleted is Unavailable.
#include "commands_segments/program_host.h"

#include <gtest/gtest.h>

#include "commands_segments/register.h"

#include "database/full_scan.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/governor.h"
#include "domain_segments/select.h"
#include "scan/library_mutation.h"
#include "scan/root_presence.h"
#include "shell/state_registry.h"
#include "test_support/log_capture.h"

namespace orvane::commands::segments {
namespace {

namespace dbs = infra::database;
using domain::search::testing::lib_uuid;
using domain::segments::SegmentResolveError;

// Catalogue with library 1 and two files: 5 has a stored analysis, 6 has none. Tests change `deps`
// before they build a host from it, and `pending` stays reachable here so that a deletion can be
// marked while a host is in use.
class ProgramHost : public domain::search::testing::CatalogueTest {
 protected:
  void SetUp() override {
    add_library(1, "/data/lib");
    add_file(1, 5, "dir/a.wav");
    add_file(1, 6, "dir/b.wav");
    dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
      // The blob holds the bytes 1, 2, 3, 4, which the identity test hashes again. Name and
      // version are the CLAP extractor's own constants, so the row stands for a current analysis.
      auto st = c.prepare("INSERT INTO audio_features VALUES (?1, 5, ?2, ?3, x'01020304', 0)");
      ASSERT_TRUE(st);
      ASSERT_TRUE(st->bind(1, std::string_view(lib_uuid(1))));
      ASSERT_TRUE(st->bind(2, dbs::kClapExtractorName));
      ASSERT_TRUE(st->bind(3, dbs::kClapExtractorVersion));
      ASSERT_TRUE(st->execute());
    });
    // The fixture keeps ownership of the database; the empty deleter stops this shared pointer
    // from freeing it a second time.
    deps.db = std::shared_ptr<dbs::Db>(db.get(), [](dbs::Db*) {});
    deps.pending_deletions = pending;
  }
  std::shared_ptr<infra::scan::PendingDeletions> pending =
      std::make_shared<infra::scan::PendingDeletions>();
  ProgramHostDeps deps;
};

TEST_F(ProgramHost, ALibraryFileResolvesWithItsIdentity) {
  auto host = make_program_segment_host(deps);
  auto info = host->resolve_key(5, 1);
  ASSERT_TRUE(info) << info.error().reason;
  EXPECT_EQ(info->path, "/data/lib/dir/a.wav");
  EXPECT_EQ(info->library_uuid, lib_uuid(1));
  EXPECT_EQ(info->size_bytes, 100);
  EXPECT_EQ(info->modified_at, 1000);
  const unsigned char value[] = {1, 2, 3, 4};
  // The expected hash covers just the four blob bytes stored in SetUp.
  EXPECT_EQ(info->pooled_hash, domain::segments::fnv1a64(value, 4));
  EXPECT_EQ(info->base_extractor, kBaseExtractor);
  // 9 is the length of "/data/lib" without its terminating zero. The hash is compared as a signed
  // 64-bit value, hence the cast.
  EXPECT_EQ(info->root_hash, static_cast<std::int64_t>(domain::segments::fnv1a64("/data/lib", 9)));
}

// Each way a key can fail to resolve, with its exact reason. Library number 0 addresses the
// scratch store; other numbers address libraries of the catalogue.
TEST_F(ProgramHost, FailuresOfResolution) {
  add_library(2, "");  // registered before its folder was found
  add_file(2, 5, "a.wav");
  auto scratch = domain::scratch::open_scratch_store(tmp.path() / "scratch");
  ASSERT_TRUE(scratch) << scratch.error().display();
  (*scratch)->with_conn([](dbs::Connection& c) {
    // Item 3 has a name that climbs out of its folder and must be refused; item 4 has a plain name
    // but no analysis.
    ASSERT_TRUE(c.execute_batch("INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) "
                                "VALUES (3, '../a.wav', 0, 0, 1, 1), (4, 'b.wav', 0, 1, 1, 1)"));
  });
  std::shared_ptr<domain::scratch::ScratchStore> store;
  // The lambda reads `store` by reference at the time of the call, so a case can open or close the
  // scratch area without building another host.
  deps.scratch = [&store] { return store; };
  // Library 3 has a folder and a file row like library 1, so this answer alone is what makes it
  // unavailable.
  deps.location_unconfirmed = [](std::uint32_t library) { return library == 3; };
  add_library(3, "/data/moved");
  add_file(3, 5, "a.wav");
  auto host = make_program_segment_host(deps);
  auto not_analyzed = host->resolve_key(6, 1);
  ASSERT_FALSE(not_analyzed);
  EXPECT_EQ(not_analyzed.error().kind, SegmentResolveError::Kind::NotAnalyzed);
  // Fills `store` first, because it is still null at this point and the key would otherwise fail
  // for want of a scratch area.
  auto unanalysed_scratch = [&] {
    store = *scratch;
    return host->resolve_key(4, 0);
  }();
  ASSERT_FALSE(unanalysed_scratch);
  EXPECT_EQ(unanalysed_scratch.error().kind, SegmentResolveError::Kind::NotAnalyzed);
  struct Case {
    std::int64_t file;
    std::uint32_t library;
    bool scratch_open;
    const char* reason;
  };
  // Library 7 was not added, library 2 has an empty folder and scratch item 5 does not exist.
  // 4294967296 is 2^32, one more than an unsigned 32-bit id can hold.
  const Case cases[] = {
      {99, 1, true, "ファイルの行が無い"},
      {5, 7, true, "ライブラリが無い (削除済み)"},
      {5, 2, true, "ライブラリのフォルダが未解決"},
      {5, 3, true, "ライブラリの場所の確認が必要"},
      {5, 0, false, "スクラッチ領域が使えない起動"},
      {4294967296, 0, true, "スクラッチ項目の id が範囲外"},
      {5, 0, true, "スクラッチ項目が無い"},
      {3, 0, true, "スクラッチ項目のファイル名が不正"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    store = c.scratch_open ? *scratch : nullptr;
    auto missing = host->resolve_key(c.file, c.library);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SegmentResolveError::Kind::Unavailable);
    EXPECT_EQ(missing.error().reason, c.reason);
  }
  // The same key resolves in the identity test, so the pending deletion is the one thing that
  // refuses it. The set is shared with the host, which sees the mark without being rebuilt.
  pending->insert(1);
  auto deleting = host->resolve_key(5, 1);
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().kind, SegmentResolveError::Kind::Unavailable);
  // No database stands for a program that is closing; the key must end in an error rather than a
  // null access.
  deps.db = nullptr;
  auto closing = make_program_segment_host(deps)->resolve_key(5, 1);
  ASSERT_FALSE(closing);
  EXPECT_EQ(closing.error().reason, "アプリの終了処理中");
}

TEST_F(ProgramHost, TheGovernorCountsSegmentWorkWhileItRuns) {
  auto governor = std::make_shared<domain::similarity::GovernorState>(4);
  deps.governor = governor;
  auto host = make_program_segment_host(deps);
  std::uint64_t during = 0;
  // The count is read inside the callback, where it must be 1; after run_governed returns it must
  // be back at 0.
  host->run_governed([&] { during = governor->segment_work().load(); });
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(governor->segment_work().load(), 0u);
  // `deps` has no model path set here, so opening a session gives an error text.
  auto session = host->create_segment_session();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "CLAP 音声モデルが見つからない");
}

// The service set-up registers reads the program's own presence marks: a
// library whose folder was found missing is refused until its location is
// confirmed, and read again once the mark is gone.
TEST_F(ProgramHost, TheRegisteredServiceRefusesALibraryMarkedMissingUntilItsMarkIsGone) {
  shell::StateRegistry registry;
  // The registry gets the same non-owning pointer as `deps`: the fixture still frees the database.
  registry.manage(std::shared_ptr<dbs::Db>(db.get(), [](dbs::Db*) {}));
  auto presence = std::make_shared<infra::scan::RootPresence>(std::make_shared<infra::scan::RootProber>());
  registry.manage(presence);
  manage_segment_service(registry, [] { return false; });
  auto service = registry.try_get<domain::segments::SegmentService>();
  ASSERT_TRUE(service);

  presence->set_presence_mark(1, true);
  {
    // The failure carries just a code and a side, so the reason is looked for in the log. This
    // capture ends with the block, which keeps its lines out of the second count.
    orvane::testing::LogCapture log;
    auto refused = domain::segments::select_similar_segments(*service, {5, 1}, {6, 1});
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(std::string(domain::segments::failure_code_text(refused.failure->code)), "SEED_UNAVAILABLE");
    EXPECT_EQ(log.count("ライブラリの場所の確認が必要"), 1u) << log.text();
  }
  presence->clear_presence_mark(1);
  orvane::testing::LogCapture log;
  auto read = domain::segments::select_similar_segments(*service, {5, 1}, {6, 1});
  // A count of 0 shows that the seed got past the presence check. File 6 has no analysis row, so
  // the call still fails, now with another code.
  EXPECT_EQ(log.count("ライブラリの場所の確認が必要"), 0u) << log.text();
  // Its files are resolved now: the unanalysed target is what stops it.
  ASSERT_TRUE(read.failure);
  EXPECT_EQ(std::string(domain::segments::failure_code_text(read.failure->code)), "NOT_ANALYZED");
}

}  // namespace
}  // namespace orvane::commands::segments
