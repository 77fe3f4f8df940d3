/*
 * Checks how the program settles on its data folder: a test override, a portable folder around the
 * executable, or a standard folder taken from the environment. The override and portable rules are
 * tried with explicit arguments and real temporary folders. The later tests go through the
 * process's environment variables, which are shared by the whole process, so they set or clear the
 * ones under test before asking. The last one expects the process to exit, and so runs its call in
 * a child.
 */
#include "platform/data_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "test_support/temp_dir.h"

namespace orvane::platform {
namespace {
using orvane::testing::TempDir;

TEST(DataPaths, OverrideIsHonouredOnlyInsideTheTemporaryFolder) {
  TempDir tmp;
  fs::path temp = tmp.path();
  struct Case {
    const char* name;
    std::optional<std::string> dir;
    const char* allow;
    OverrideVerdict want;
  };
  // Only the exact text "1" allows an override; "01" and "1 " do not. Location is judged by whole
  // path components after resolving dots: for a temporary folder /tmp/a, "/tmp/a/x/../../etc" is
  // /tmp/etc and "/tmp/a-other" merely shares its first letters, so both are outside.
  const Case cases[] = {
      {"unset", std::nullopt, "1", OverrideVerdict::Unset},
      {"allow missing", (temp / "p").string(), nullptr, OverrideVerdict::NotAllowed},
      {"allow true", (temp / "p").string(), "true", OverrideVerdict::NotAllowed},
      {"allow 01", (temp / "p").string(), "01", OverrideVerdict::NotAllowed},
      {"allow 1 blank", (temp / "p").string(), "1 ", OverrideVerdict::NotAllowed},
      {"inside", (temp / "p").string(), "1", OverrideVerdict::Honoured},
      {"temp itself", temp.string(), "1", OverrideVerdict::Honoured},
      {"outside", "/var/lib/orvane-x", "1", OverrideVerdict::OutsideTemp},
      // A path that only looks inside: the dots lead back out.
      {"dot-dot escape", (temp / "x" / ".." / ".." / "etc").string(), "1",
       OverrideVerdict::OutsideTemp},
      {"sibling with common prefix", temp.string() + "-other", "1", OverrideVerdict::OutsideTemp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for an unset variable, as getenv would report it.
    auto d = decide_override(c.dir ? c.dir->c_str() : nullptr, c.allow, temp);
    EXPECT_EQ(d.verdict, c.want);
    if (c.want == OverrideVerdict::Honoured) {
      EXPECT_EQ(d.folder, fs::path(*c.dir));
    }
  }
}

TEST(DataPaths, PortableRootNeedsAppLinuxAndADataFolder) {
  TempDir tmp;
  fs::path root = tmp / "Carry";
  fs::create_directories(root / "app" / "linux");
  // The executable is never created: the answer rests on the names in its path and on the folders
  // beside "app".
  fs::path exe = root / "app" / "linux" / "orvane";
  EXPECT_EQ(portable_root_for_executable(exe), std::nullopt) << "neither shared nor local/linux";

  fs::create_directories(root / "shared");
  EXPECT_EQ(portable_root_for_executable(exe), root);
  EXPECT_EQ(portable_root_for_executable(root / "App" / "LINUX" / "orvane"), root)
      << "folder names ignore ASCII case";
  // "shared" exists at this point, so it is the folder name "bin" alone that rules this path out.
  EXPECT_EQ(portable_root_for_executable(root / "bin" / "linux" / "orvane"), std::nullopt);

  fs::remove(root / "shared");
  fs::create_directories(tmp / "target");
  fs::create_directory_symlink(tmp / "target", root / "shared");
  EXPECT_EQ(portable_root_for_executable(exe), root) << "a link to a folder counts";
  fs::remove(tmp / "target");
  EXPECT_EQ(portable_root_for_executable(exe), std::nullopt) << "a dangling link does not";

  // "shared" is still a dangling link here, which shows that local/linux is enough by itself.
  fs::create_directories(root / "local" / "linux");
  EXPECT_EQ(portable_root_for_executable(exe), root);
}

TEST(DataPaths, StandardFolderFollowsTheEnvironmentOrder) {
  ::unsetenv("ORVANE_E2E_DATA_DIR");
  ::setenv("LOCALAPPDATA", "/l", 1);
  ::setenv("XDG_DATA_HOME", "/x", 1);
  ::setenv("HOME", "/h", 1);
  // All three variables are set, then taken away one at a time, so each check shows which one
  // comes next. LOCALAPPDATA is emptied and not unset, to show that an empty value is passed over
  // too.
  EXPECT_EQ(standard_data_folder(), fs::path("/l/orvane"));
  ::setenv("LOCALAPPDATA", "", 1);
  EXPECT_EQ(standard_data_folder(), fs::path("/x/orvane"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(standard_data_folder(), fs::path("/h/.local/share/orvane"));
  ::unsetenv("HOME");
  EXPECT_EQ(standard_data_folder(), std::nullopt);
  EXPECT_EQ(data_root(), std::nullopt);
  EXPECT_FALSE(data_root_in_effect().has_value());
}

TEST(DataPaths, HonouredOverrideReplacesEveryDataFolder) {
  TempDir tmp;
  ::setenv("ORVANE_E2E_DATA_DIR", tmp.path().c_str(), 1);
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  EXPECT_EQ(data_root(), tmp.path());
  EXPECT_EQ(shared_data_root(), tmp.path());
  // With the override in force one folder serves as both roots, and there is no separate set of
  // paths to report.
  EXPECT_EQ(data_root_paths(), std::nullopt);
}

TEST(DataPathsDeathTest, OverrideOutsideTheTemporaryFolderIsABadArgument) {
  ::setenv("ORVANE_E2E_DATA_DIR", "/var/lib/not-temp", 1);
  ::setenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1", 1);
  // EXPECT_EXIT runs the call in a child process and matches its standard error as a regular
  // expression. The ".*" stands for the temporary folder, which differs between machines.
  EXPECT_EXIT(data_root(), ::testing::ExitedWithCode(2),
              "ORVANE_E2E_DATA_DIR must name a folder inside the system's temporary folder \\(.*\\), not /var/lib/not-temp\n");
}

}  // namespace
}  // namespace orvane::platform
