// Removing the REAPER extension again: what is ours goes, a moved-aside old
// copy too; a folder in a file's place, a linked extension folder and a
// folder inside a library are left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "daw/install.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::daw {
namespace {

namespace fs = std::filesystem;
using reaper_testing::TempDir;

// Runs uninstall_host_files on a made-up REAPER folder and checks both the reported outcome and
// what is left on disk. The fixture's remove() passes folder() as the default location, while its
// arguments supply the preferences and library roots. Each test lays out its files first, since
// what survives matters as much as what goes.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class Uninstall : public ::testing::Test {
 protected:
  const DawHost& reaper() const { return *find_daw_host("reaper"); }
  fs::path folder() const { return fs::path(dir.path()) / "REAPER"; }
  fs::path plugins() const { return folder() / "UserPlugins"; }
  Result<UninstallOutcome, DawCommandError> remove(const json::Json& prefs = json::Json::object(),
                                                   const std::vector<std::string>& roots = {}) {
    return uninstall_host_files(reaper(), prefs, roots, folder());
  }
  TempDir dir;
};

TEST_F(Uninstall, RemovesTheExtensionItsSettingsAndOldCopiesButNothingElse) {
  write(plugins() / "reaper_orvane.so", "ext");
  write(plugins() / "reaper_orvane.json", "{}");
  write(plugins() / ".reaper_orvane.so.old-123", "older");
  // Close to the moved-aside name, but without the leading dot and the ".old-" part, so it must
  // survive.
  write(plugins() / "reaper_orvane.so.bak", "the user's");
  write(plugins() / "other_plugin.so", "not ours");
  auto r = remove();
  // Stops the test on an error, because r-> below needs a value.
  ASSERT_TRUE(r) << r.error().message;
  // The comparison is order-sensitive: extension, then settings. The moved-aside copy is deleted
  // but not listed.
  EXPECT_EQ(r->removed, (std::vector<std::string>{"reaper_orvane.so", "reaper_orvane.json"}));
  EXPECT_FALSE(fs::exists(plugins() / "reaper_orvane.so"));
  EXPECT_FALSE(fs::exists(plugins() / ".reaper_orvane.so.old-123"));
  EXPECT_TRUE(fs::exists(plugins() / "reaper_orvane.so.bak"));
  EXPECT_TRUE(fs::exists(plugins() / "other_plugin.so"));
  // Nothing left to remove.
  auto again = remove();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->removed.empty());
}

TEST_F(Uninstall, TheRememberedFolderGoesBeforeTheDefault) {
  const fs::path chosen = fs::path(dir.path()) / "chosen";
  write(chosen / "UserPlugins" / "reaper_orvane.so", "ext");
  // Both folders hold the extension, so the checks below show which one was used and that the
  // default is not cleaned as well.
  write(plugins() / "reaper_orvane.so", "ext");
  json::Json prefs = json::Json::parse(R"({"hosts":{"reaper":{"configDir":")" + chosen.string() + R"("}}})");
  auto r = remove(prefs);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(fs::exists(chosen / "UserPlugins" / "reaper_orvane.so"));
  EXPECT_TRUE(fs::exists(plugins() / "reaper_orvane.so"));
}

TEST_F(Uninstall, LinksFoldersAndLibrariesAreLeftAlone) {
  // A link in the plug-in's place is removed as a link; its target stays.
  const fs::path target = fs::path(dir.path()) / "elsewhere" / "keep.so";
  write(target, "someone's");
  // The parent must exist first, as create_symlink does not make it.
  fs::create_directories(plugins());
  fs::create_symlink(target, plugins() / "reaper_orvane.so");
  fs::create_directories(plugins() / "reaper_orvane.json");
  auto r = remove();
  ASSERT_TRUE(r) << r.error().message;
  // The folder named like the settings file is skipped without failing the call, and is not
  // reported.
  EXPECT_EQ(r->removed, (std::vector<std::string>{"reaper_orvane.so"}));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(plugins() / "reaper_orvane.json"));

  // A linked extension folder leads out of REAPER's folder: refused.
  const fs::path linked = fs::path(dir.path()) / "linked";
  write(linked / "REAPER-real" / "reaper_orvane.so", "ext");
  fs::create_directories(linked / "REAPER");
  fs::create_directory_symlink(linked / "REAPER-real", linked / "REAPER" / "UserPlugins");
  // Called directly because remove() always passes folder().
  auto through = uninstall_host_files(reaper(), json::Json::object(), {}, linked / "REAPER");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().code, DawErrorCode::Io);
  EXPECT_TRUE(fs::exists(linked / "REAPER-real" / "reaper_orvane.so"));

  // Inside a library: refused before anything is touched.
  write(plugins() / "reaper_orvane.json", "{}");
  // The folder made earlier still holds this name, and a file stream cannot open a folder, so it
  // has to go before the settings file can be written.
  fs::remove_all(plugins() / "reaper_orvane.json");
  write(plugins() / "reaper_orvane.json", "{}");
  // The root is the temporary folder itself, so folder(), at "REAPER" beneath it, lies inside a
  // library.
  auto library = remove(json::Json::object(), {dir.path()});
  ASSERT_FALSE(library);
  // The message ends with the library root, not the REAPER folder.
  EXPECT_EQ(library.error().message, "インストール先がライブラリフォルダの中にあるため書き込みません: " + dir.path());
  EXPECT_TRUE(fs::exists(plugins() / "reaper_orvane.json"));
}

}  // namespace
}  // namespace orvane::daw
