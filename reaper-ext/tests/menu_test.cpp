// The "Orvane" submenu of the host's Extensions menu: what it holds, the
// status line renewed when the menu opens, and a host too old for the
// actions.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "library/menu.h"
#include "reaper_ext_testing/hosted.h"
#include "state.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;

const FakeMenu* orvane_submenu(FakeHost& host) {
  for (const auto& item : host.extensions_menu().items) {
    if (item.text == "Orvane") return item.submenu;
  }
  return nullptr;
}

TEST(ExtensionsMenu, TheSubmenuHoldsTheStatusAndBothActions) {
  Hosted hosted;
  hosted.host->run_menu_hook(0);
  const FakeMenu* sub = orvane_submenu(*hosted.host);
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->items.size(), 4u);
  EXPECT_EQ(sub->items[0].text, "Orvane: not connected");
  EXPECT_EQ(sub->items[0].state, reaper_host::kMenuGrey);
  EXPECT_EQ(sub->items[1].type, reaper_host::kMenuSeparator);
  EXPECT_EQ(sub->items[2].text, "Show in library");
  EXPECT_EQ(sub->items[2].id, static_cast<unsigned>(hosted.host->command_of("ORVANE_SHOW_IN_LIBRARY")));
  EXPECT_EQ(sub->items[3].text, "Find similar sounds");
  EXPECT_EQ(sub->items[3].id, static_cast<unsigned>(hosted.host->command_of("ORVANE_FIND_SIMILAR")));
  // Our status line is found inside our submenu, after another extension's item.
  EXPECT_EQ(hosted.host->extensions_menu().items.front().text, "Another extension");

  // A well-formed request: the line says connected when the menu next opens.
  ASSERT_EQ(hosted.request_json({{"v", 1}, {"op", "hello"}})["ok"], true);
  EXPECT_EQ(sub->items[0].text, "Orvane: not connected");
  hosted.host->run_menu_hook(1);
  EXPECT_EQ(sub->items[0].text, "Orvane: connected");

  // Any other menu, or the same name in another case, is left alone.
  const size_t before = hosted.host->extensions_menu().items.size();
  hosted.host->run_menu_hook(0, "main extensions");
  hosted.host->run_menu_hook(0, "Main toolbar");
  EXPECT_EQ(hosted.host->extensions_menu().items.size(), before);
}

TEST(ExtensionsMenu, AHostTooOldShowsOnlyTheStatusLine) {
  HostConfig config;
  config.missing = {"kbd_getTextFromCmd"};
  Hosted hosted(config);
  hosted.host->run_menu_hook(0);
  const FakeMenu* sub = orvane_submenu(*hosted.host);
  ASSERT_TRUE(sub);
  ASSERT_EQ(sub->items.size(), 1u);
  EXPECT_EQ(sub->items[0].text, "Orvane: requires a newer REAPER");
}

// The status line from the state it reads: why it is not connected comes
// before how recent the last request was.
TEST(ExtensionsMenu, TheStatusLineSaysWhyItIsNotConnected) {
  reaper::ExtensionState& ext = reaper::extension_state();
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  struct Case {
    const char* name;
    std::optional<std::string> missing, note;
    std::uint64_t ago;
    const char* line;
  };
  const Case cases[] = {
      {"a request a moment ago", {}, {}, 1, "Orvane: connected"},
      {"the last request 91 s ago", {}, {}, 91, "Orvane: not connected"},
      {"another REAPER holds the name", {}, "another REAPER is connected", 1,
       "Orvane: not connected (another REAPER is connected)"},
      {"the name cannot be opened", {}, "cannot open /run/x: Permission denied", 1,
       "Orvane: not connected (cannot open /run/x: Permission denied)"},
      {"a host too old", "missing Main_openProject", "another REAPER is connected", 1,
       "Orvane: requires a newer REAPER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.missing) ext.api_missing_note.set(*c.missing); else ext.api_missing_note.clear();
    if (c.note) ext.pipe_status_note.set(*c.note); else ext.pipe_status_note.clear();
    ext.last_request_time.store(now - c.ago);
    EXPECT_EQ(reaper::status_text(), c.line);
  }
  ext.api_missing_note.clear();
  ext.pipe_status_note.clear();
  ext.last_request_time.store(0);
}

}  // namespace
}  // namespace orvane::reaper_testing
