// `orvane --uninstall-daw-links` as the uninstaller runs it: handed to the
// window program, the fake REAPER folder of a test profile cleaned, one line
// per DAW, the report appended, and the switch honoured only first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support/program.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using orvane::testing::run_program;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(DawLinksSwitch, RemovesTheLinksReportsAndExits) {
  orvane::testing::ProgramProfile p;
  // Never ran here: nothing to remove and nowhere to report.
  auto fresh = run_program(ORVANE_PROGRAM, {"--uninstall-daw-links"}, p.env);
  EXPECT_EQ(fresh.code, 0) << fresh.err;
  EXPECT_EQ(fresh.out,
            "DAW link (REAPER): nothing to remove\n"
            "DAW link: no log folder (Orvane data folder not found)\n");
  EXPECT_FALSE(fs::exists(p.data / "logs"));

  const fs::path plugins = p.data / "daw-hosts" / "reaper" / "UserPlugins";
  write(plugins / "reaper_orvane.so", "ext");
  write(plugins / "reaper_orvane.json", "{}");
  // Only the first argument counts.
  auto second = run_program(ORVANE_PROGRAM, {"--help", "--uninstall-daw-links"}, p.env);
  EXPECT_EQ(second.code, 0);
  EXPECT_TRUE(fs::exists(plugins / "reaper_orvane.so"));

  auto removed = run_program(ORVANE_PROGRAM, {"--uninstall-daw-links", "ignored"}, p.env);
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "DAW link (REAPER): removed reaper_orvane.so, reaper_orvane.json\n");
  EXPECT_FALSE(fs::exists(plugins / "reaper_orvane.so"));
  EXPECT_FALSE(fs::exists(plugins / "reaper_orvane.json"));
  auto again = run_program(ORVANE_PROGRAM, {"--uninstall-daw-links"}, p.env);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(again.out, "DAW link (REAPER): nothing to remove\n");

  const std::string log = read(p.data / "logs" / "daw-uninstall.log");
  EXPECT_EQ(count(log, "] Orvane 0.7.4 アンインストーラーから DAW 連携を外す\n"), 2u) << log;
  EXPECT_EQ(log.rfind("[unix ", 0), 0u) << log;
  EXPECT_NE(log.find("  REAPER: 消したもの [\"reaper_orvane.so\", \"reaper_orvane.json\"] (" + plugins.string() +
                     ") / REAPER の起動中="),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, "  データベースが無いため、DAW の既定の設定フォルダだけを見ます\n"), 2u) << log;
  EXPECT_EQ(count(log, "  終了コード 0\n"), 2u) << log;
}

}  // namespace
}  // namespace orvane::cli
