#include "base/unicode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/strict_json.h"
#include "test_support/name_spellings.h"

namespace orvane {
namespace {

TEST(Unicode, NormalisesWithoutFolding) {
  const std::string decomposed = "ka\xE3\x82\xAB\xE3\x82\x99";  // "ka" + KA + combining dakuten
  const std::string composed = "ka\xE3\x82\xAC";                // "ka" + GA
  EXPECT_EQ(to_nfc(decomposed), composed);
  EXPECT_EQ(to_nfd(composed), decomposed);
  EXPECT_TRUE(is_nfc(composed));
  EXPECT_FALSE(is_nfc(decomposed));
  EXPECT_EQ(to_nfc("Kick.wav"), "Kick.wav") << "NFC never changes case";
  EXPECT_EQ(to_nfc("a\\b"), "a\\b") << "a backslash is a name character";
}

TEST(Unicode, InvalidUtf8IsDetectedAndLeftAlone) {
  const std::string bad = "ab\xFF" "cd";
  EXPECT_FALSE(is_valid_utf8(bad));
  EXPECT_EQ(to_nfc(bad), bad);
  EXPECT_TRUE(is_valid_utf8("日本語"));
}

TEST(Unicode, IllFormedPiecesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"valid text is kept", "é\xE3\x80\x80日本", "é\xE3\x80\x80日本"},
      {"a character cut at the end", "ab\xE3\x80", "ab" + r},
      {"a lone lead byte", "\xC3{", r + "{"},
      {"a lone continuation byte", "a\x80" "b", "a" + r + "b"},
      {"an overlong form", "\xC0\x80", r + r},
      {"an encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"bytes no character starts with", "\xFF\xFE", r + r},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(valid_utf8(k.in), k.out);
    EXPECT_TRUE(is_valid_utf8(valid_utf8(k.in)));
  }
}

TEST(Unicode, FullLowerCasing) {
  EXPECT_EQ(to_lower("ÀÉÎ DOOR"), "àéî door");
  EXPECT_EQ(to_lower("ΣΟΦΙΑ"), "σοφια");
}

TEST(Unicode, FullUpperCasing) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("ärger door"), "ÄRGER DOOR");
}

TEST(Unicode, AsciiCaseBlindEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"WAV", "wav", true},   {"Ucs", "uCS", true},       {"wav", "wave", false}, {"", "", true},
      {"\u00C4", "\u00E4", false},  // only ASCII letters lose their case
      {"a[", "A{", false},            // '[' and '{' are 0x20 apart, but no letters
  };
  for (const auto& c : cases) EXPECT_EQ(equals_ignore_ascii_case(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(Unicode, Cp932RoundTripAndVendorCharacters) {
  // "効果音" in Shift_JIS bytes.
  const std::string sjis = "\x8C\xF8\x89\xCA\x89\xB9";
  auto decoded = decode_cp932(sjis);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, "効果音");
  // NEC row 13 "①" (0x8740) exists in CP932 but not in strict Shift_JIS.
  auto circled = decode_cp932("\x87\x40");
  ASSERT_TRUE(circled);
  EXPECT_EQ(*circled, "①");
  EXPECT_FALSE(decode_cp932("\x81"));  // a lead byte with nothing after it
}

// The window decides whether a name is taken by the list in the shared file,
// which must hold what the program holds: every pair of the program's own
// list, each "same" pair one key and each "different" pair two.
TEST(Unicode, TheWindowsNameSpellingsAreTheProgramsRule) {
  auto doc = json::read_strict_file(std::string(ORVANE_SOURCE_DIR) + "/tests/support/include/test_support/name_spellings.json");
  ASSERT_TRUE(doc) << doc.error();
  auto pairs = [&](const char* list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : (*doc)[list]) out.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    return out;
  };
  const auto same = pairs("same");
  for (const auto& p : testing::kSameNameSpellings)
    EXPECT_NE(std::find(same.begin(), same.end(), std::pair<std::string, std::string>(p.taken, p.other)), same.end())
        << p.taken << " / " << p.other << " is missing from the window's list";
  for (const auto& [a, b] : same) EXPECT_EQ(name_key(a), name_key(b)) << a << " / " << b;
  for (const auto& [a, b] : pairs("different")) EXPECT_NE(name_key(a), name_key(b)) << a << " / " << b;
}

}  // namespace
}  // namespace orvane
