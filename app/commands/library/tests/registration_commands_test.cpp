// Registering libraries and the containment check through the dispatcher.
#include <unistd.h>

#include "library_harness.h"

namespace orvane::commands::library::testing {
namespace {

// Registers one folder under several spellings and checks that the first library's id comes back
// each time, with no second row. The root is resolved before it is compared, so a trailing
// separator, a "." and a symbolic link all lead to the same library. A reuse keeps the name from
// the first registration.
TEST_F(LibraryCommandsTest, RegisteringTheSameFolderAgainReusesIt) {
  auto root = make_tree("Sounds", 1);
  std::uint32_t id = register_folder(root);
  std::filesystem::create_directory_symlink(root, tmp.path() / "link");
  // Another spelling of the same folder: trailing separator, "." and a link.
  for (std::string spelling : {root.string() + "/", root.string() + "/./", (tmp.path() / "link").string()}) {
    SCOPED_TRACE(spelling);
    // The different name must have no effect, as the check of the listed name further down shows.
    Outcome again = call("register_library", {{"name", "other"}, {"rootPath", spelling}});
    ASSERT_TRUE(again.ok) << again.value.dump();
    EXPECT_EQ(again.value, id);
  }
  // The uuid in the hyphenated lower-case form that command lines address.
  EXPECT_EQ(core_count("SELECT COUNT(*) FROM libraries WHERE length(uuid) = 36 AND uuid = lower(uuid) AND "
                       "substr(uuid, 9, 1) = '-' AND substr(uuid, 14, 1) = '-' AND substr(uuid, 15, 1) = '4' AND "
                       "substr(uuid, 19, 1) = '-' AND substr(uuid, 24, 1) = '-'"),
            1);
  Outcome list = call("list_libraries", json::Json::object());
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["name"], "Sounds");  // blank name: the folder's own
  // One event for the first registration and one for each of the three other spellings.
  EXPECT_EQ(host->count("data-changed"), 4u);  // reuse still tells the windows
}

TEST_F(LibraryCommandsTest, RegistrationRefusals) {
  auto file = tmp.path() / "file.wav";
  // It has to exist, so that it is refused for not being a directory and not for being missing.
  orvane::testing::write_text(file, "x");
  struct Case {
    const char* name;
    std::string path;
    std::string want;
  };
  // The path is repeated after the reason just as it was given, so the message for an empty path
  // ends right after the colon and space.
  const Case cases[] = {
      {"empty path", "", "invalid library root: path does not exist: "},
      {"missing", (tmp.path() / "nope").string(), "invalid library root: path does not exist: " + (tmp.path() / "nope").string()},
      {"a file", file.string(), "invalid library root: not a directory: " + file.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = call("register_library", {{"name", ""}, {"rootPath", c.path}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, c.want);
  }
  // The folder used here is a valid one, so the clearing flag is the only ground for this refusal.
  coordinator->set_clearing(true);
  Outcome clearing = call("register_library", {{"name", ""}, {"rootPath", make_tree("x", 0).string()}});
  EXPECT_EQ(clearing.value, "データベースのクリア実行中です。完了後にもう一度お試しください");
  coordinator->set_clearing(false);
  // Covers the whole test: none of the refusals may have left a row behind.
  EXPECT_EQ(call("list_libraries", json::Json::object()).value.size(), 0u);
}

TEST_F(LibraryCommandsTest, ActiveSetThatIsGoneLeavesNoRow) {
  // Names an active library set that does not exist. The folder itself is fine, so the
  // registration fails over the set and must leave no library behind.
  core("INSERT INTO app_config (key, value) VALUES ('active_library_set_uuid', 'nope')");
  Outcome r = call("register_library", {{"name", ""}, {"rootPath", make_tree("x", 0).string()}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(call("list_libraries", json::Json::object()).value.size(), 0u);
}

TEST_F(LibraryCommandsTest, ContainmentTable) {
  // Holds no files, since containment is decided by paths and not by contents.
  auto sounds = make_tree("Sounds", 0);
  std::filesystem::create_directories(sounds / "rain" / "heavy");
  std::filesystem::create_directories(tmp.path() / "trees" / "Sounds2");
  // Differs from the registered root by letter case alone, so this needs a file system that tells
  // the two apart.
  std::filesystem::create_directories(tmp.path() / "trees" / "sounds");
  // The link lies outside the library and its own path shares nothing with the root, so it counts
  // as inside only once it is resolved.
  std::filesystem::create_directory_symlink(sounds / "rain", tmp.path() / "rain-link");
  // Given a name unlike the folder's, so that the reply must carry the library's name and not a
  // part of the path.
  register_folder(sounds, "SFX");
  const auto trees = tmp.path() / "trees";
  struct Case {
    const char* name;
    std::string path;
    const char* kind;
    json::Json other;
  };
  // The kind is told from the side of the checked path: "inside" when it is the registered root or
  // below it, "contains" when the root lies below it. Sounds2 begins with the text of Sounds but
  // is a separate folder, so it is "ok".
  const Case cases[] = {
      {"the root itself", sounds.string(), "inside", "SFX"},
      {"the root with a trailing separator", sounds.string() + "/", "inside", "SFX"},
      {"below the root", (sounds / "rain" / "heavy").string(), "inside", "SFX"},
      {"a link into the library", (tmp.path() / "rain-link").string(), "inside", "SFX"},
      {"the parent", trees.string(), "contains", "SFX"},
      // Needs a separator boundary, and letter case counts.
      {"a sibling sharing the prefix", (trees / "Sounds2").string(), "ok", nullptr},
      {"another case", (trees / "sounds").string(), "ok", nullptr},
      {"missing", (trees / "none").string(), "notdir", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = call("check_library_containment", {{"path", c.path}});
    // A missing folder is an ordinary answer here, "notdir", whereas registering one is an error.
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(r.value, json::Json({{"kind", c.kind}, {"otherName", c.other}}));
  }
}

}  // namespace
}  // namespace orvane::commands::library::testing
