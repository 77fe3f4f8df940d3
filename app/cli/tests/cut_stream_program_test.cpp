// A long list cut short by its reader: `orvane ... | head -1` against a
// running headless program, again and again, ends each time with no error but
// the closed output's, and the program still has every list slot for the next
// reader.
#include <gtest/gtest.h>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace dbt = infra::database::testing;

constexpr const char* kBulk = "0a1b2c3d-0000-4000-8000-000000000003";
constexpr int kBulkSounds = 60000;  // several frames, far more than a socket holds

TEST(CutStream, ReaderThatLeavesEarlyFreesTheProgram) {
  testing::TwoLibraryProfile p;
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    // A library whose folder is gone: its catalogue is listed all the same.
    dbt::core_exec(db, std::string("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (3, '") +
                           kBulk + "', 'Bulk', '" + (p.tmp / "gone").string() + "', 0)");
    dbt::lib_exec(db, kBulk,
                  "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(kBulkSounds) +
                      ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
                      "SELECT i, 'Session ' || (i % 97) || '/take ' || i || ' of a long field recording.wav', 'take ' || i || "
                      "'.wav', 'wav', 1, 1, 1 FROM k");
  }
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));

  const std::string whole = std::to_string(kBulkSounds + 4) + "\n";
  ASSERT_EQ(p.shell("\"$ORVANE\" search sounds --all --format paths | wc -l").out, whole);
  // More cut lists than the program serves at once: one that stayed behind
  // would leave the last ones busy.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    for (const char* format : {"paths", "ids"}) {
      auto cut = p.shell(std::string("\"$ORVANE\" search sounds --all --format ") + format +
                         " | head -1 | wc -l; echo \"head ${?}\"");
      EXPECT_EQ(cut.out, "1\nhead 0\n") << cut.err;
      // The client says once that its output was closed, when it still had
      // lines to write; nothing else fails.
      std::string err = cut.err;
      const std::string closed = "could not write the output: Broken pipe\n";
      if (auto at = err.find(closed); at != std::string::npos) err.erase(at, closed.size());
      EXPECT_EQ(err.find("could not"), std::string::npos) << cut.err;
      EXPECT_EQ(err.find("busy"), std::string::npos) << cut.err;
    }
  }
  auto after = p.shell("\"$ORVANE\" search sounds --all --format paths | wc -l");
  EXPECT_EQ(after.out, whole) << after.err;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
