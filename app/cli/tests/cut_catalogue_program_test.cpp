// The real program while a library's catalogue is cut short or written over
// under it (a backup tool gone wrong, a disk fault, `truncate`): a search and
// a change that reach the library answer, saying it is damaged, the program
// answers `get status` after each, and the file is never written.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json parsed(const orvane::testing::Finished& run) { return testing::reply_result(run); }

// The program still answers, and names the library as damaged.
void still_answers_naming(const testing::TwoLibraryProfile& p, const fs::path& meta, const std::string& after) {
  const auto status = p.orvane({"get", "status"});
  ASSERT_EQ(status.code, 0) << "no answer to get status after " << after << ": " << status.out << status.err;
  Json foley = nullptr;
  for (const auto& l : parsed(status).value("libraries", Json::array()))
    if (l.value("name", "") == "Foley") foley = l;
  ASSERT_TRUE(foley.is_object()) << status.out;
  EXPECT_EQ(foley.value("unavailable", "").rfind("its catalogue is damaged: " + meta.string() + ": ", 0), 0u)
      << after << ": " << foley.dump();
}

TEST(CutCatalogueProgram, ACatalogueCutShortOrWrittenOverUnderTheProgramIsNamedDamagedOnEveryCommandAndNeverWritten) {
  const auto written_over = [](const fs::path& file) {
    std::string noise(std::min<std::uintmax_t>(fs::file_size(file), 65536), '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  };
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> spoils = {
      {"cut to four pages", [](const fs::path& f) { fs::resize_file(f, 16384); }},
      {"written over in place", written_over},
  };
  for (const auto& [what, spoil] : spoils) {
    SCOPED_TRACE(what);
    testing::TwoLibraryProfile p;
    {
      // Enough rows that the result list reads pages past the cut.
      auto db = infra::database::testing::open_test_db(p.data / "db_v5");
      std::string rows = "BEGIN;";
      for (int i = 100; i < 500; ++i)
        rows += "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                "format_type, sample_rate, bit_depth, channels, duration_ms) VALUES (" + std::to_string(i) +
                ", 'Wind/wind_" + std::to_string(i) + ".wav', 'wind_" + std::to_string(i) +
                ".wav', 'wav', 100, 1769817600, 1769817600, 'WAV', 48000, 16, 1, 1000);";
      infra::database::testing::lib_exec(db, testing::kFoley, rows + "COMMIT;");
    }
    const fs::path meta = p.data / "db_v5" / "libs" / testing::kFoley / "meta.db";
    std::string before;
    {
      testing::RunningProgram app(p);
      ASSERT_TRUE(app.ready());
      ASSERT_EQ(p.ratings().size(), 404u) << "every sound listed before";
      // A change made first leaves its pages in the log, whose size of the
      // catalogue outlives the cut.
      ASSERT_EQ(p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "1"}).code, 0);
      spoil(meta);
      before = orvane::testing::read_text(meta);

      const auto found = p.orvane({"search", "sounds"});
      const Json reply = parsed(found);
      ASSERT_TRUE(reply.is_object()) << found.out << found.err;
      ASSERT_TRUE(reply.contains("warnings")) << found.out;
      EXPECT_EQ(reply["warnings"][0].get<std::string>().rfind(
                    "library #1 cannot be searched, as its catalogue is damaged: " + meta.string() + ": ", 0),
                0u)
          << found.out;
      for (const auto& item : reply.value("items", Json::array()))
        EXPECT_NE(item.value("id", "").rfind(testing::kFoley, 0), 0u) << "a sound of the damaged library listed: " << item.dump();
      still_answers_naming(p, meta, "a search");

      const auto rated = p.orvane({"update", "sounds", "--in", "library:Foley", "--rating", "2"});
      EXPECT_NE(rated.code, 0) << rated.out;
      const Json refused = Json::parse(rated.out, nullptr, false);
      ASSERT_TRUE(refused.is_object()) << rated.out << rated.err;
      const Json failures = refused["error"]["details"].value("failed_libraries", Json::array());
      ASSERT_EQ(failures.size(), 1u) << rated.out;
      EXPECT_EQ(failures[0].value("library", ""), "Foley") << rated.out;
      EXPECT_EQ(failures[0].value("code", ""), "damaged") << rated.out;
      still_answers_naming(p, meta, "a change");
      EXPECT_TRUE(orvane::testing::read_text(meta) == before) << "written while the program ran";
    }
    // Nor does its end fold the log into it.
    EXPECT_TRUE(orvane::testing::read_text(meta) == before) << "written at the end";
  }
}

}  // namespace
}  // namespace orvane::cli
