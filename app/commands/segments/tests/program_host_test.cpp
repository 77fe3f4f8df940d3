// The program host on a real catalogue: a library file resolves with its
// identity and the hash of its stored analysis; an unanalysed file is
// NotAnalyzed; a missing file or a library being deleted is Unavailable.
#include "commands_segments/program_host.h"

#include <gtest/gtest.h>

#include "database/full_scan.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_similarity/governor.h"
#include "scan/library_mutation.h"

namespace orvane::commands::segments {
namespace {

namespace dbs = infra::database;
using domain::search::testing::lib_uuid;
using domain::segments::SegmentResolveError;

class ProgramHost : public domain::search::testing::CatalogueTest {
 protected:
  void SetUp() override {
    add_library(1, "/data/lib");
    add_file(1, 5, "dir/a.wav");
    add_file(1, 6, "dir/b.wav");
    dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
      auto st = c.prepare("INSERT INTO audio_features VALUES (?1, 5, ?2, ?3, x'01020304', 0)");
      ASSERT_TRUE(st);
      ASSERT_TRUE(st->bind(1, std::string_view(lib_uuid(1))));
      ASSERT_TRUE(st->bind(2, dbs::kClapExtractorName));
      ASSERT_TRUE(st->bind(3, dbs::kClapExtractorVersion));
      ASSERT_TRUE(st->execute());
    });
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
  EXPECT_EQ(info->pooled_hash, domain::segments::fnv1a64(value, 4));
  EXPECT_EQ(info->base_extractor, kBaseExtractor);
  EXPECT_EQ(info->root_hash, static_cast<std::int64_t>(domain::segments::fnv1a64("/data/lib", 9)));
}

TEST_F(ProgramHost, FailuresOfResolution) {
  auto host = make_program_segment_host(deps);
  auto not_analyzed = host->resolve_key(6, 1);
  ASSERT_FALSE(not_analyzed);
  EXPECT_EQ(not_analyzed.error().kind, SegmentResolveError::Kind::NotAnalyzed);
  for (auto [file, lib] : {std::pair<std::int64_t, std::uint32_t>{99, 1}, {5, 7}, {5, 0}}) {
    auto missing = host->resolve_key(file, lib);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SegmentResolveError::Kind::Unavailable)
        << file << " in " << lib;
  }
  pending->insert(1);
  auto deleting = host->resolve_key(5, 1);
  ASSERT_FALSE(deleting);
  EXPECT_EQ(deleting.error().kind, SegmentResolveError::Kind::Unavailable);
}

TEST_F(ProgramHost, TheGovernorCountsSegmentWorkWhileItRuns) {
  auto governor = std::make_shared<domain::similarity::GovernorState>(4);
  deps.governor = governor;
  auto host = make_program_segment_host(deps);
  std::uint64_t during = 0;
  host->run_governed([&] { during = governor->segment_work().load(); });
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(governor->segment_work().load(), 0u);
  auto session = host->create_segment_session();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "CLAP 音声モデルが見つからない");
}

}  // namespace
}  // namespace orvane::commands::segments
