// Values quoted in error texts: short ones whole, long ones as a head and
// "…", never cut inside a character.
#include "base/quoted_value.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(QuotedValue, KeepsShortValuesAndCutsLongOnesAtACharacter) {
  const std::string hundred(kQuotedValueChars, 'a');
  const std::string kana = "\u30AD";  // three bytes
  struct Case {
    std::string text;
    std::string quoted;
    bool cut;
  } cases[] = {
      {"", "", false},
      {hundred, hundred, false},
      {hundred + "b", hundred + "\u2026", true},
      {std::string(1 << 20, '"'), std::string(kQuotedValueChars, '"') + "\u2026", true},
      // Counted in characters: a hundred kana stay whole, the next is cut off whole.
      {[&] {
         std::string s;
         for (std::size_t i = 0; i <= kQuotedValueChars; ++i) s += kana;
         return s;
       }(),
       [&] {
         std::string s;
         for (std::size_t i = 0; i < kQuotedValueChars; ++i) s += kana;
         return s + "\u2026";
       }(),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(quoted_value(c.text), c.quoted);
    EXPECT_EQ(quoted_value_is_cut(c.text), c.cut);
  }
}

}  // namespace
}  // namespace orvane
