// The finder used in candidate checking answers as std::string_view::find
// does, wherever the needle lies against its sixteen- and thirty-two-byte
// steps, taking either.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "needle_finder.h"

namespace orvane::search_index {
namespace {

TEST(NeedleFinder, FindsWhatAPlainFindFinds) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text, needle;
  };
  const Case cases[] = {
      {"", ""},
      {"", "a"},
      {"a", ""},
      {"a", "a"},
      {"ab", "b"},
      {"recordist 7\0foley"sv, "recordist"},
      {"record\0ist"sv, "recordist"},
      {"rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrt", "rrt"},
      {"resolution resolutio resolution", "resolution"},
      {"high\0resolution"sv, "resolution"},
      {"金属 ドア 金属の音", "金属の"},
      {"abcabcabcabcabcabcabcabcabcabcabd", "abcabd"},
  };
  for (const Case& c : cases) {
    const NeedleFinder finder(c.needle);
    for (std::size_t from = 0; from <= c.text.size() + 1; ++from) {
      EXPECT_EQ(finder.find(c.text, from), c.text.find(c.needle, from))
          << "needle '" << c.needle << "' from " << from;
      EXPECT_EQ(finder.find_in_sixteens_for_tests(c.text, from), c.text.find(c.needle, from))
          << "needle '" << c.needle << "' from " << from << ", sixteen a step";
    }
  }
}

// Texts of every length up to a few steps, each holding the needle's first
// and last bytes in many places (near misses) and the needle itself at one
// place or none.
TEST(NeedleFinder, AgreesAtEveryPlaceAndLength) {
  for (std::size_t k = 1; k <= 19; ++k) {
    std::string needle(k, 'm');
    needle.front() = 'r';
    needle.back() = 't';
    if (k >= 3) needle[k / 2] = 'x';
    const NeedleFinder finder(needle);
    for (std::size_t n = 0; n <= 90; ++n) {
      std::string base(n, 'm');
      for (std::size_t i = 0; i < n; i += 3) base[i] = 'r';
      for (std::size_t i = 1; i < n; i += 4) base[i] = 't';
      for (std::size_t at = 0; at <= n; ++at) {
        std::string text = base;
        if (at + k <= n) text.replace(at, k, needle);
        for (std::size_t from : {std::size_t{0}, at, n}) {
          const std::size_t want = std::string_view(text).find(needle, from);
          ASSERT_EQ(finder.find(text, from), want)
              << "needle length " << k << ", text length " << n << ", placed at " << at << ", from " << from;
          ASSERT_EQ(finder.find_in_sixteens_for_tests(text, from), want)
              << "needle length " << k << ", text length " << n << ", placed at " << at << ", from " << from
              << ", sixteen a step";
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::search_index
