// The help window, the title-bar colour, the main window's reset size and the
// webview memory request.
#include "settings_harness.h"
#include "window_rules.h"

namespace orvane::commands::settings {
namespace {

using testing::Outcome;

class WindowCommands : public testing::SettingsTest {};

TEST(WindowRules, TitleBarColourArgument) {
  struct Case {
    const char* given;
    // A value means the text is accepted; without one, the error text must match exactly.
    std::optional<std::uint32_t> rgb;
    const char* error;
  };
  // All leading # signs are dropped first, then the length is checked, then the digits. "#1A2B3"
  // leaves five characters and gets the format text, which quotes the input as given. "#1A2B3 "
  // leaves six, passes the length check and fails on the space with the digit text.
  const Case cases[] = {
      {"#1a2B3c", 0x1A2B3C, nullptr},
      {"1A2B3C", 0x1A2B3C, nullptr},
      {"##1A2B3C", 0x1A2B3C, nullptr},
      {"#000000", 0x000000, nullptr},
      {"#1A2B3", std::nullopt, "set_titlebar_color: invalid color (expected #RRGGBB): #1A2B3"},
      {"#1A2B3C4", std::nullopt, "set_titlebar_color: invalid color (expected #RRGGBB): #1A2B3C4"},
      {"", std::nullopt, "set_titlebar_color: invalid color (expected #RRGGBB): "},
      {"#1G2B3C", std::nullopt, "invalid digit found in string"},
      {"#1A2B3 ", std::nullopt, "invalid digit found in string"},
      // Three two-byte characters are six bytes: refused as digits, never cut.
      {"#éèà", std::nullopt, "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto got = parse_titlebar_color(c.given);
    if (c.rgb) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.rgb);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(WindowRules, HelpLookByThemeAndLanguage) {
  struct Case {
    const char* theme;
    const char* lang;
    const char* want_theme;
    const char* want_lang;
    const char* title;
    std::uint32_t background;
  };
  // Only the exact word "light" gives the light look, and an unlisted language falls back to "ja";
  // both comparisons heed upper and lower case. The title follows the language chosen and the
  // background the theme chosen: "Light" with "fr" gives dark, ja and 0x1A1A1A.
  const Case cases[] = {
      {"light", "en", "light", "en", "Orvane - User Guide", 0xF2F2F2},
      {"dark", "zh-Hans", "dark", "zh-Hans", "Orvane - 用户指南", 0x1A1A1A},
      {"dark", "zh-Hant", "dark", "zh-Hant", "Orvane - 使用者指南", 0x1A1A1A},
      {"auto", "ja", "dark", "ja", "Orvane - ユーザーガイド", 0x1A1A1A},
      {"Light", "fr", "dark", "ja", "Orvane - ユーザーガイド", 0x1A1A1A},
      {"light", "ZH-HANT", "light", "ja", "Orvane - ユーザーガイド", 0xF2F2F2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + "/" + c.lang);
    HelpLook look = help_look(c.theme, c.lang);
    EXPECT_EQ(look.theme, c.want_theme);
    EXPECT_EQ(look.lang, c.want_lang);
    EXPECT_EQ(look.title, c.title);
    EXPECT_EQ(look.background_rgb, c.background);
  }
}

TEST_F(WindowCommands, HelpWindowIsCreatedOnceThenBroughtForwardInPlace) {
  Outcome created = call("open_help_window", {{"theme", "light"}, {"lang", "en"}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  auto opened = host->opened();
  // Must stop here on a wrong count, as the lines below read the first entry.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].label, "help");
  // The page learns its language and theme from the address when it is first loaded; later changes
  // reach it by script, as the second call shows.
  EXPECT_EQ(opened[0].url, "help/index.html?lang=en&theme=light");
  EXPECT_EQ(opened[0].title, "Orvane - User Guide");
  EXPECT_EQ(std::make_pair(opened[0].width, opened[0].height), std::make_pair(900, 700));
  EXPECT_EQ(std::make_pair(opened[0].min_width, opened[0].min_height), std::make_pair(600, 400));
  EXPECT_EQ(opened[0].background_rgb, 0xF2F2F2u);
  EXPECT_EQ(desktop->painted, (std::vector<std::pair<std::string, std::uint32_t>>{{"help", 0xF2F2F2}}));

  Outcome again = call("open_help_window", {{"theme", "dark"}, {"lang", "zh-Hant"}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(host->opened().size(), 1u) << "no second help window";
  // The list still holds "open:help" from the first call. The second call changes title and
  // content before it shows the window, and focus comes last. Each function in the script is
  // tested before it is called, so a page that has not defined it yet raises no error.
  EXPECT_EQ(host->ops(), (std::vector<std::string>{
                             "open:help",
                             "title:help:Orvane - 使用者指南",
                             "script:help:window.setTheme && window.setTheme('dark'); "
                             "window.switchLanguage && window.switchLanguage('zh-Hant')",
                             "unminimize:help",
                             "show:help",
                             "focus:help",
                         }));
  EXPECT_EQ(desktop->painted.size(), 1u) << "the caption colour is set only at creation";
}

TEST_F(WindowCommands, HelpWindowFailuresThatCount) {
  host->refuse_open_ = true;
  Outcome refused = call("open_help_window", {{"theme", "dark"}, {"lang", "ja"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "cannot create");

  // The refused call left no window, so one is added by hand and the calls below take the path
  // that brings it forward. Opening is still refused, so their success also shows that no new
  // window was asked for.
  host->add_window("help");
  host->fail("title");
  host->fail("script");
  host->fail("show");
  EXPECT_TRUE(call("open_help_window", {{"theme", "dark"}, {"lang", "ja"}}).ok)
      << "title, script and show are best effort";
  // Focus is the last step, and its failure becomes the command's answer, unlike a failure of
  // title, script or show.
  host->fail("focus");
  Outcome unfocused = call("open_help_window", {{"theme", "dark"}, {"lang", "ja"}});
  EXPECT_FALSE(unfocused.ok);
  EXPECT_EQ(unfocused.value, "focus failed");
}

TEST_F(WindowCommands, TitleBarAndMemoryRequests) {
  Outcome painted = call("set_titlebar_color", {{"colorHex", "#1a2B3c"}});
  ASSERT_TRUE(painted.ok) << painted.value.dump();
  // No main window has been added to the host yet, and still the colour is accepted: the request
  // goes to the desktop under the label "main".
  EXPECT_EQ(desktop->painted, (std::vector<std::pair<std::string, std::uint32_t>>{{"main", 0x1A2B3C}}));
  EXPECT_EQ(call("set_titlebar_color", {{"colorHex", "#12345"}}).value,
            "set_titlebar_color: invalid color (expected #RRGGBB): #12345");

  // Unlike the colour, this request needs the main window to exist in the host. Once it does, both
  // values of "low" are accepted.
  Outcome no_main = call("trim_webview_memory", {{"low", true}});
  EXPECT_FALSE(no_main.ok);
  EXPECT_EQ(no_main.value, "main window not found");
  host->add_window("main");
  EXPECT_TRUE(call("trim_webview_memory", {{"low", true}}).ok);
  EXPECT_TRUE(call("trim_webview_memory", {{"low", false}}).ok);
}

TEST_F(WindowCommands, ResetSizeBringsTheMainWindowBackToItsFirstSizeCentred) {
  Outcome no_main = call("reset_window_size");
  EXPECT_FALSE(no_main.ok);
  EXPECT_EQ(no_main.value, "no window main") << "the host's own words";
  host->add_window("main");
  host->add_window("help");
  Outcome reset = call("reset_window_size", json::Json::object(), "main");
  ASSERT_TRUE(reset.ok) << reset.value.dump();
  EXPECT_TRUE(reset.value.is_null());
  // Two entries for two calls: the host noted the first request too, although it refused it for
  // want of a window. The help window exists by now and appears nowhere.
  EXPECT_EQ(host->ops(), (std::vector<std::string>{"restore:main:1200x800", "restore:main:1200x800"}))
      << "only the main window, at the size it is first made";
  host->fail("restore");
  EXPECT_EQ(call("reset_window_size").value, "restore failed");
}

// The command line's "show app": the main window restored and focused, each
// failure its answer; while the splash stands in for it, the splash comes forward.
TEST_F(WindowCommands, FocusMainWindowRestoresAndFocusesIt) {
  EXPECT_EQ(call("focus_main_window").value, "no window main");
  host->add_window("main");
  host->add_window("splashscreen");
  Outcome shown = call("focus_main_window");
  ASSERT_TRUE(shown.ok) << shown.value.dump();
  EXPECT_TRUE(shown.value.is_null());
  // The splash window already existed during the call before, which still went to the main window;
  // being visible is what makes the difference.
  host->set_visible("splashscreen", true);
  ASSERT_TRUE(call("focus_main_window").ok);
  // Over the three calls: the first stops at unminimize because there is no main window, the
  // second gives unminimize and focus, and the third gives only the focus of the splash.
  EXPECT_EQ(host->ops(), (std::vector<std::string>{"unminimize:main", "unminimize:main",
                                                   "focus:main", "focus:splashscreen"}));
  host->set_visible("splashscreen", false);
  // Focus is made to fail first because unminimize runs before it: in the other order, an
  // unminimize failure that is still set would hide the one of focus.
  for (const char* failing : {"focus", "unminimize"}) {
    SCOPED_TRACE(failing);
    host->fail(failing);
    EXPECT_EQ(call("focus_main_window").value, std::string(failing) + " failed");
  }
}

TEST_F(WindowCommands, WithoutWindowsTheyAreNotAvailable) {
  host->headless_ = true;
  struct Case {
    const char* name;
    json::Json args;
  };
  // The arguments are well formed, and "/tmp" is an ordinary folder, so the refusal comes from the
  // absent windows and not from reading the request.
  const Case cases[] = {
      {"open_help_window", {{"theme", "dark"}, {"lang", "ja"}}},
      {"set_titlebar_color", {{"colorHex", "#000000"}}},
      {"trim_webview_memory", {{"low", true}}},
      {"reset_window_size", json::Json::object()},
      {"focus_main_window", json::Json::object()},
      {"pick_folder", json::Json::object()},
      {"pick_scratch_files", {{"initialDir", nullptr}}},
      {"reveal_in_file_manager", {{"path", "/tmp"}}},
      {"open_folder", {{"path", "/tmp"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = call(c.name, c.args);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, std::string(shell::kNoWindowError));
  }
  // The refusal has to come before any side effect: no window opened, no picker shown, no path
  // revealed.
  EXPECT_TRUE(host->opened().empty());
  EXPECT_TRUE(desktop->picks.empty());
  EXPECT_TRUE(desktop->revealed.empty());
}

}  // namespace
}  // namespace orvane::commands::settings
