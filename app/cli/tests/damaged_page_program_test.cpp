// The real program started on a data folder where one table's or index's first
// page is zeroed, for every table and index of a library's catalogue and of
// core.db in turn: every face names the damaged file as damaged (never an
// empty library, never an internal failure), in English, and the file is not
// written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/eventually.h"
#include "test_support/program.h"
#include "test_support/zeroed_page.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

Json parsed(const orvane::testing::Finished& run) { return testing::reply_result(run); }

// The item of `get libraries` (or `get status`' libraries) of this id.
Json library_item(const std::string& ndjson, int id) {
  std::istringstream lines(ndjson);
  for (std::string line; std::getline(lines, line);) {
    auto item = Json::parse(line, nullptr, false);
    if (item.is_object() && item.value("id", 0) == id) return item;
  }
  return nullptr;
}

// No face answers a damage as an internal failure, nor in Japanese.
void expect_worded(const orvane::testing::Finished& run, const std::string& what) {
  const std::string all = run.out + run.err;
  EXPECT_EQ(all.find("\"internal\""), std::string::npos) << what << ": " << all;
  for (const char* japanese : {"ライブラリのデータベース", "整合性の検査", "壊れて"})
    EXPECT_EQ(all.find(japanese), std::string::npos) << what << ": " << all;
}

class DamagedPageProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    profile_ = new testing::TwoLibraryProfile();
    auto& p = *profile_;
    orvane::testing::Program first(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] {
      return platform::cli_pipe_answers(p.data) && p.orvane({"search", "sounds", "--limit", "1"}).code == 0;
    }));
    // C1 holds a sound of each library.
    ASSERT_EQ(p.orvane({"create", "collection", "--name", "C1", "--in", "library:Foley", "--q", "door"}).code, 0);
    ASSERT_EQ(p.orvane({"update", "collection", "collection:C1", "--add", R"({"q":"forest"})"}).code, 0);
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait().code, 0);
    fs::copy(p.data, p.tmp / "pristine", fs::copy_options::recursive);
  }
  static void TearDownTestSuite() { delete profile_; }

  // The data folder as it was made, with one first page zeroed.
  static fs::path damaged_copy(const fs::path& file_in_data, const std::string& name) {
    auto& p = *profile_;
    fs::remove_all(p.data);
    fs::copy(p.tmp / "pristine", p.data, fs::copy_options::recursive);
    orvane::testing::zero_root_page(p.data / file_in_data, name);
    return p.data / file_in_data;
  }

  static testing::TwoLibraryProfile* profile_;
};

testing::TwoLibraryProfile* DamagedPageProgram::profile_ = nullptr;

TEST_F(DamagedPageProgram, EveryTableAndIndexOfACatalogueZeroedIsNamedOnEveryFaceAndItsFileIsNeverWritten) {
  auto& p = *profile_;
  const fs::path relative = fs::path("db_v5") / "libs" / testing::kFoley / "meta.db";
  const auto names = orvane::testing::btree_names(p.tmp / "pristine" / relative);
  ASSERT_GE(names.size(), 15u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path meta = damaged_copy(relative, name);
    const std::string before = orvane::testing::read_text(meta);
    {
      testing::RunningProgram app(p);
      ASSERT_TRUE(app.ready());

      const Json listed = library_item(p.orvane({"get", "libraries", "--format", "ndjson"}).out, 1);
      ASSERT_TRUE(listed.is_object());
      const std::string reason = listed.value("unavailable", "");
      EXPECT_EQ(reason.rfind("its catalogue is damaged: " + meta.string() + ": ", 0), 0u) << listed.dump();
      EXPECT_NE(reason.find(": Page "), std::string::npos) << reason;
      EXPECT_TRUE(reason.ends_with(" of " + name + " cannot be read")) << reason;

      const Json status = parsed(p.orvane({"get", "status"}));
      Json in_status = nullptr;
      for (const auto& l : status.value("libraries", Json::array()))
        if (l.value("id", 0) == 1) in_status = l;
      ASSERT_TRUE(in_status.is_object()) << "a damaged library is left out of get status: " << status.dump();
      EXPECT_EQ(in_status.value("unavailable", ""), reason);

      for (std::vector<std::string> face : {std::vector<std::string>{"search", "sounds", "--in", "library:Foley"},
                                            std::vector<std::string>{"get", "stats", "--in", "library:Foley"},
                                            std::vector<std::string>{"search", "sounds", "--in", "collection:C1"}}) {
        const auto run = p.orvane(face);
        expect_worded(run, face[0] + " " + face[1] + " " + face[3]);
        EXPECT_NE(run.out.find("its catalogue is damaged: " + meta.string()), std::string::npos)
            << face[3] << " says nothing of the damaged library: " << run.out << run.err;
      }
      // A change that cannot reach the library exits 5 naming it: refused as
      // damaged where it reaches nothing else, partial where it changed the rest.
      for (const auto& [range, code] : {std::pair{"library:Foley", "damaged"}, std::pair{"collection:C1", "partial"}}) {
        const auto run = p.orvane({"update", "sounds", "--in", range, "--rating", "1"});
        expect_worded(run, std::string("update sounds --in ") + range);
        EXPECT_EQ(run.code, 5) << range << ": " << run.out;
        const Json whole = Json::parse(run.out, nullptr, false);
        ASSERT_TRUE(whole.is_object()) << run.out;
        EXPECT_EQ(whole["error"]["code"], code) << run.out;
        const Json& listed = whole.contains("result") ? whole["result"] : whole["error"]["details"];
        Json failed = nullptr;
        for (const auto& f : listed.value("failed_libraries", Json::array()))
          if (f.value("library", "") == "Foley") failed = f;
        EXPECT_TRUE(failed.is_object()) << range << ": " << run.out << run.err;
        if (failed.is_object()) {
          EXPECT_EQ(failed["code"], "damaged") << failed.dump();
        }
      }
    }
    EXPECT_EQ(orvane::testing::read_text(meta), before) << "the damaged catalogue was written";
  }
}

TEST_F(DamagedPageProgram, EveryTableAndIndexOfCoreZeroedIsNamedOnEveryFaceAndCoreIsNeverWritten) {
  auto& p = *profile_;
  const fs::path relative = fs::path("db_v5") / "core.db";
  const auto names = orvane::testing::btree_names(p.tmp / "pristine" / relative);
  ASSERT_GE(names.size(), 30u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path core = damaged_copy(relative, name);
    const std::string before = orvane::testing::read_text(core);
    {
      orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
      // A start that stops is not waited for as long as one that answers.
      auto ended = [&] {
        siginfo_t info{};
        return ::waitid(P_PID, app.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == app.pid();
      };
      ASSERT_TRUE(orvane::testing::eventually([&] { return ended() || platform::cli_pipe_answers(p.data); }));
      // A start whose own reads meet the damage stops, also after its
      // command line began to answer; its answers until then are not judged.
      auto stopped = [&](const orvane::testing::Finished& run) {
        const bool gone = run.out.find("\"notRunning\"") != std::string::npos ||
                          run.out.find("Connection reset by peer") != std::string::npos ||
                          run.out.find("closed the connection without an answer") != std::string::npos;
        return gone && orvane::testing::eventually(ended);
      };
      bool answers = !ended();
      for (std::vector<std::string> face :
           {std::vector<std::string>{"get", "libraries"}, std::vector<std::string>{"get", "status"},
            std::vector<std::string>{"get", "collections"}, std::vector<std::string>{"get", "tags"},
            std::vector<std::string>{"search", "sounds", "--in", "collection:C1"},
            std::vector<std::string>{"search", "sounds", "--in", "library:Foley"}}) {
        if (!answers) break;
        const auto run = p.orvane(face);
        if (stopped(run)) answers = false;
        else expect_worded(run, face[0] + " " + face[1]);
      }
      for (std::vector<std::string> write :
           {std::vector<std::string>{"create", "collection", "--name", "New"},
            std::vector<std::string>{"create", "tag", "--name", "NewTag"},
            std::vector<std::string>{"update", "collection", "collection:C1", "--add", R"({"q":"rain"})"}}) {
        if (!answers) break;
        const auto run = p.orvane(write);
        if (stopped(run)) {
          answers = false;
          break;
        }
        expect_worded(run, write[0] + " " + write[1]);
        EXPECT_NE(run.code, 0) << write[0] << " " << write[1] << " wrote into a damaged core.db: " << run.out;
        EXPECT_NE(run.out.find("core.db"), std::string::npos) << run.out << run.err;
      }
      if (answers) app.signal(SIGTERM);
      const auto end = app.wait();
      if (!answers) {
        EXPECT_NE(end.code, 0) << "a start that cannot read core.db stops";
        EXPECT_NE(end.err.find("core.db"), std::string::npos) << end.err;
      }
    }
    EXPECT_EQ(orvane::testing::read_text(core), before) << "the damaged core.db was written";
  }
}

// core.db's play history or Checked list unreadable (the first page of its
// table or an index its read goes through zeroed): a search lists its sounds
// all the same, as the assistant's search does, with what it cannot know
// null and said; a page its read does not go through changes nothing.
TEST_F(DamagedPageProgram, ASearchListsItsSoundsWhenThePlayHistoryOrTheCheckedListCannotBeRead) {
  auto& p = *profile_;
  const fs::path relative = fs::path("db_v5") / "core.db";
  struct Damage {
    std::string btree, field, said;
    bool surely_unread;  // the list's read goes through this page
  };
  for (const Damage& d : {Damage{"idx_history_lib_file", "in_play_history", "could not read the play history", true},
                          Damage{"sqlite_autoindex_check_entries_1", "checked", "could not read the Checked list", true},
                          Damage{"history_entries", "in_play_history", "could not read the play history", false},
                          Damage{"idx_check_added", "checked", "could not read the Checked list", false}}) {
    SCOPED_TRACE(d.btree);
    damaged_copy(relative, d.btree);
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    orvane::testing::Finished run;
    ASSERT_TRUE(orvane::testing::eventually([&] {
      if (!platform::cli_pipe_answers(p.data)) return false;
      run = p.orvane({"search", "sounds", "--fields", "name,checked,in_play_history"});
      return run.out.find("\"notReady\"") == std::string::npos;
    }));
    expect_worded(run, "search sounds");
    const Json reply = parsed(run);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(reply.value("total", 0), 4) << run.out;
    const bool said = reply.value("warnings", Json::array()).dump().find(d.said + " (core.db in Orvane's data folder is damaged") !=
                      std::string::npos;
    if (d.surely_unread) {
      EXPECT_TRUE(said) << run.out;
    }
    for (const auto& item : reply.value("items", Json::array()))
      EXPECT_EQ(item[d.field].is_null(), said) << item.dump() << " beside " << reply.value("warnings", Json::array()).dump();
    app.signal(SIGTERM);
    (void)app.wait();
  }
}

}  // namespace
}  // namespace orvane::cli
