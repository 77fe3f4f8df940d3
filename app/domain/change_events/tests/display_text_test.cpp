// The operations log's words.
#include <gtest/gtest.h>

#include "domain_change_events/display_text.h"

namespace orvane::domain::change_events {
namespace {

TEST(DisplayText, CutsEscapesAndQuotesOnlyWhenNeeded) {
  // Each of these characters takes three bytes in UTF-8, so all 1500 bytes must pass uncut: the
  // limit counts characters, not bytes.
  const std::string five_hundred_kana = [] {
    std::string s;
    for (int i = 0; i < 500; ++i) s += "あ";
    return s;
  }();
  struct Case { const char* name; std::string in; std::string want; };
  // Empty text, a space or either quote mark brings the surrounding quotes; a tab, line break or
  // backslash alone is only escaped. At 501 characters the last one gives way to the ellipsis,
  // which comes on top of the 500.
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"plain word", "rain", "rain"},
      {"tab, no space", "a\tb", "a\\tb"},
      {"line breaks and backslash", "a\\b\r\n", "a\\\\b\\r\\n"},
      {"space", "heavy rain", "\"heavy rain\""},
      {"double quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"single quote stays", "it's", "\"it's\""},
      {"500 characters whole", five_hundred_kana, five_hundred_kana},
      {"501 characters cut", five_hundred_kana + "い", five_hundred_kana + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncate_display_text(c.in), c.want);
  }
  // Escaping comes after cutting, so the word may grow past 501 characters.
  EXPECT_EQ(truncate_display_text(std::string(600, '\n')).size(), 1000u + std::string("\u2026").size());
}

}  // namespace
}  // namespace orvane::domain::change_events
