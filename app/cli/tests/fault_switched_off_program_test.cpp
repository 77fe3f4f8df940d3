// The real program started on a catalogue where real-time updates are off:
// what the program's fail-safe switched off (this build's mark, or an earlier
// build's bare switch named in its log) comes back on by itself and syncs;
// what the user switched off stays off.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "database/libraries.h"
#include "platform/local_socket.h"
#include "test_support/eventually.h"
#include "test_support/program.h"
#include "test_support/wav_bytes.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;
using Json = nlohmann::json;

Json library(const testing::TwoLibraryProfile& p, const std::string& name) {
  std::istringstream in(p.orvane({"get", "libraries", "--format", "ndjson"}).out);
  for (std::string line; std::getline(in, line);) {
    const Json item = Json::parse(line, nullptr, false);
    if (item.is_object() && item.value("name", "") == name) return item;
  }
  return nullptr;
}

std::string names_in(const testing::TwoLibraryProfile& p, const std::string& library) {
  return p.orvane({"search", "sounds", "--in", "library:" + library, "--fields", "name", "--sort", "name", "--format",
                   "tsv"})
      .out;
}

TEST(FaultSwitchedOffProgram, WhatTheProgramSwitchedOffComesBackOnAndSyncsWhatTheUserSwitchedOffStaysOff) {
  struct Case {
    const char* name;
    // Leaves Foley switched off by the program and Ambience by the user.
    std::function<void(infra::database::Db&, const fs::path& data)> leave;
  };
  const Case cases[] = {
      {"as this build's fail-safe leaves it",
       [](infra::database::Db& db, const fs::path&) {
         ASSERT_TRUE(infra::database::set_library_watch_enabled(db, 1, true));
         ASSERT_TRUE(infra::database::switch_library_watch_off_for_fault(db, 1));
         ASSERT_TRUE(infra::database::set_library_watch_enabled(db, 2, false));
       }},
      {"as an earlier build's fail-safe left it",
       [](infra::database::Db& db, const fs::path& data) {
         // That build had no mark: both are a bare watch_enabled = 0, and
         // only its log tells which one the fail-safe switched off.
         dbt::core_exec(db, "UPDATE libraries SET watch_enabled = 0;"
                            "ALTER TABLE libraries DROP COLUMN watch_off_by_program;"
                            "DELETE FROM schema_migrations WHERE version = 24");
         fs::create_directories(data / "logs");
         std::ofstream(data / "logs" / "1769817600_000.log")
             << "2026-01-31T00:00:00.000000Z  WARN orvane::watch: リアルタイム監視を自動 OFF (フェイルセーフ) "
                "library_id=1 library_name=Foley reason=x\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TwoLibraryProfile p;
    {
      auto db = dbt::open_test_db(p.data / "db_v5");
      c.leave(db, p.data);
    }
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
    ASSERT_TRUE(orvane::testing::eventually([&] { return library(p, "Foley").value("realtime_updates", false); }))
        << library(p, "Foley").dump();
    EXPECT_EQ(library(p, "Foley")["realtime_updates_off"], nullptr) << library(p, "Foley").dump();
    EXPECT_EQ(library(p, "Ambience")["realtime_updates"], false) << "the user's switch stays as it was";
    EXPECT_EQ(library(p, "Ambience")["realtime_updates_off"], nullptr);

    // Foley follows its folder again; Ambience does not.
    std::ofstream(p.roots[testing::kAmbience] / "wind.wav", std::ios::binary) << orvane::testing::wav_bytes(4800);
    std::ofstream(p.roots[testing::kFoley] / "Doors" / "creak.wav", std::ios::binary)
        << orvane::testing::wav_bytes(4800);
    EXPECT_TRUE(orvane::testing::eventually([&] {
      return names_in(p, "Foley").find("creak.wav") != std::string::npos;
    }, std::chrono::seconds(60))) << names_in(p, "Foley");
    EXPECT_EQ(names_in(p, "Ambience").find("wind.wav"), std::string::npos) << names_in(p, "Ambience");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait().code, 0);
  }
}

}  // namespace
}  // namespace orvane::cli
