// The splash page's locale and theme caches, the system theme, the splash
// window and the mascot of the run.
#include <random>
#include <set>

#include "settings_harness.h"
#include "splash_rules.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;
using orvane::testing::read_text;
using orvane::testing::write_text;
using testing::Outcome;

class SplashCommands : public testing::SettingsTest {};

// Calls the rule directly, without a fixture. In these rows zh with TW, HK, MO or Hant gives
// zh-Hant, the other zh forms give zh-Hans, ja is matched in either letter case, and the rest give
// en.
TEST(SplashRules, SystemLanguageToLocale) {
  struct Case {
    std::optional<std::string> language;
    const char* want;
  };
  const Case cases[] = {
      {"ja-JP", "ja"},      {"ja", "ja"},           {"JA-jp", "ja"},
      {"zh-TW", "zh-Hant"}, {"zh-CN", "zh-Hans"},   {"zh-Hant-HK", "zh-Hant"},
      {"zh-HK", "zh-Hant"}, {"zh-MO", "zh-Hant"},   {"zh", "zh-Hans"},
      {"fr-FR", "en"},      {"en-US", "en"},        {"C", "en"},  // the POSIX locale
      {"", "en"},           {std::nullopt, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language.value_or("(none)"));
    EXPECT_EQ(locale_for_language(c.language), c.want);
  }
}

TEST_F(SplashCommands, LocaleComesFromTheCacheOnlyAfterTheFirstLaunch) {
  // The system says ja while the file says en, so the answer shows which of the two it came from.
  desktop->languages = {"ja-JP", "en-US"};
  write_text(tmp / "splash-locale", "en");
  facts->first_launch = true;
  EXPECT_EQ(call("get_splash_locale").value, "ja") << "a first launch ignores the file";

  facts->first_launch = false;
  struct Case {
    const char* stored;
    const char* want;
  };
  // Blanks and line ends around the name are dropped: "  zh-Hant\r\n" reads as zh-Hant. An unknown
  // name goes to the system language, here ja, and not straight to en.
  const Case cases[] = {
      {"en", "en"}, {"en\n", "en"}, {"  zh-Hant\r\n", "zh-Hant"},
      {"EN", "ja"},  // case-sensitive: falls back to the system language
      {"fr", "ja"}, {"", "ja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    write_text(tmp / "splash-locale", c.stored);
    EXPECT_EQ(call("get_splash_locale").value, c.want);
  }
  fs::remove(tmp / "splash-locale");
  desktop->languages = {};
  EXPECT_EQ(call("get_splash_locale").value, "en") << "no file, no system language";
}

TEST_F(SplashCommands, SetEffectiveLocaleWritesOnlyTheFourLocales) {
  // An ignored name still gets an ok reply with null, so only the absent file shows that it was
  // not taken.
  for (const char* ignored : {"EN", "zh-hans", "fr", ""}) {
    SCOPED_TRACE(ignored);
    Outcome out = call("set_effective_locale", {{"locale", ignored}});
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(out.value.is_null());
    EXPECT_FALSE(fs::exists(tmp / "splash-locale"));
  }
  // Longer text first, then shorter: a write that did not empty the file would leave "en-Hant".
  ASSERT_TRUE(call("set_effective_locale", {{"locale", "zh-Hant"}}).ok);
  ASSERT_TRUE(call("set_effective_locale", {{"locale", "en"}}).ok);
  EXPECT_EQ(read_text(tmp / "splash-locale"), "en") << "whole content, no line end";
}

TEST_F(SplashCommands, ThemePreferenceIsStoredNormalisedAndFollowsTheSystemOnAuto) {
  facts->first_launch = false;
  // Light, so that following the system cannot be mistaken for a stored dark. The light row reads
  // back the same as auto, and only the stored column tells them apart.
  desktop->scheme = platform::ColorScheme::Light;
  write_text(tmp / "splash-theme", "dark");  // the file's older name
  struct Case {
    const char* given;
    const char* stored;
    const char* read_back;
  };
  const Case cases[] = {
      {"dark", "dark", "dark"},
      {"light", "light", "light"},
      {"Dark", "auto", "light"},  // not exactly "dark": auto, so the system decides
      {"auto", "auto", "light"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_TRUE(call("set_splash_theme", {{"theme", c.given}}).ok);
    EXPECT_EQ(read_text(tmp / "splash-theme-pref"), c.stored);
    EXPECT_EQ(call("get_splash_theme").value, c.read_back);
  }
  EXPECT_FALSE(fs::exists(tmp / "splash-theme")) << "the old file is removed";

  write_text(tmp / "splash-theme-pref", "dark\n");
  EXPECT_EQ(call("get_splash_theme").value, "dark");
  // The file still holds dark while the system is light, so the answer shows the file being passed
  // over.
  facts->first_launch = true;
  EXPECT_EQ(call("get_splash_theme").value, "light") << "a first launch follows the system";
  desktop->scheme = platform::ColorScheme::Dark;
  EXPECT_EQ(call("get_os_theme").value, "dark");
}

TEST_F(SplashCommands, CacheWriteFailuresNameTheFile) {
  // A folder under the cache's name makes the write fail for any user, which removing permissions
  // would not do for root.
  fs::create_directory(tmp / "splash-locale");
  fs::create_directory(tmp / "splash-theme-pref");
  Outcome locale = call("set_effective_locale", {{"locale", "ja"}});
  EXPECT_FALSE(locale.ok);
  EXPECT_EQ(locale.value, "splash-locale 書込失敗: Is a directory");
  Outcome theme = call("set_splash_theme", {{"theme", "dark"}});
  EXPECT_FALSE(theme.ok);
  EXPECT_EQ(theme.value, "splash-theme-pref 書込失敗: Is a directory");
  // Lets the command try the file, which is a folder here. No system languages are set either, so
  // the fallback ends at en.
  facts->first_launch = false;
  EXPECT_EQ(call("get_splash_locale").value, "en") << "an unreadable cache falls back";
}

TEST_F(SplashCommands, ShowSplashscreenAndTheCharacterOfTheRun) {
  Outcome absent = call("show_splashscreen");
  EXPECT_TRUE(absent.ok) << "a missing splash window is no error";
  // FakeHost logs a show request before it looks for the window, so an empty log means that show
  // was not called.
  EXPECT_TRUE(host->ops().empty());
  host->add_window("splashscreen");
  EXPECT_TRUE(call("show_splashscreen").ok);
  EXPECT_EQ(host->ops(), std::vector<std::string>{"show:splashscreen"});
  host->fail("show");
  EXPECT_EQ(call("show_splashscreen").value, "show failed");

  // The value put in the shared facts comes back, so the command reports the run's character
  // instead of drawing a new one.
  facts->splash_character = "d";
  EXPECT_EQ(call("get_splash_character").value, "d");

  // A fixed seed gives the same generator output on each run. Comparing the whole set after 200
  // draws requires that all five letters turn up and that no other does.
  std::mt19937 random(7);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(choose_launch_facts(true, random).splash_character, "a");
    seen.insert(choose_launch_facts(false, random).splash_character);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"a", "b", "c", "d", "e"}));
}

}  // namespace
}  // namespace orvane::commands::settings
