#include "startup/window_background.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::startup {
namespace {

TEST(WindowBackground, StoredThemeGivesEachWindowItsPagesBackground) {
  struct Case {
    std::string stored;
    std::string window;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {"dark", "main", 0x222222},
      {"dark", "splashscreen", 0x1a1a1a},
      {"light", "main", 0xebebeb},
      {"light", "splashscreen", 0xf2f2f2},
      {"light", "help", 0xebebeb},
      {"dark\n", "main", 0x222222},  // as written to the file, with its line end
      {"system", "main", std::nullopt},
      {"", "main", std::nullopt},
      {"dark light", "main", std::nullopt},  // not one theme: the page decides
      {"\xff\xfe", "splashscreen", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored_theme_background(c.stored, c.window), c.want)
        << '"' << c.stored << "\" " << c.window;
  }
}

}  // namespace
}  // namespace orvane::startup
