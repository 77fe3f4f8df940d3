// The texts a library uuid and a sound id may be written as.
#include "base/library_uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

// Each text is read under both HexCase values. Lower is the stricter reading: the upper-case rows
// pass only under Either, and no row passes under Lower alone.
TEST(LibraryUuid, TakesBothStoredFormsOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool lower;   // as the catalogue's folder check reads it
    bool either;  // as a typed reference reads it
  };
  // A bare uuid has exactly 32 hex digits, so the rows with 31 and 33 fail. Length alone is not
  // enough: the row with the hyphen out of place still has 36 characters, and the bare one with a
  // hyphen still has 32.
  const Case cases[] = {
      {"hyphenated", "0f8fad5b-d9cb-469f-a165-70867728950e", true, true},
      {"bare, from an earlier version", "5eed00000000400080000000000000a1", true, true},
      {"hyphenated, upper case", "0F8FAD5B-D9CB-469F-A165-70867728950E", false, true},
      {"bare, upper case", "5EED00000000400080000000000000A1", false, true},
      {"bare, one digit short", "5eed00000000400080000000000000a", false, false},
      {"bare, one digit over", "5eed00000000400080000000000000a10", false, false},
      {"hyphen out of place", "0f8fad5bd-9cb-469f-a165-70867728950e", false, false},
      {"hyphen where a digit goes", "0f8fad5b-d9cb-469f-a165-70867728950-", false, false},
      {"hyphens in a bare one", "5eed0000-000400080000000000000a1", false, false},
      {"not hex", "0f8fad5b-d9cb-469f-a165-70867728950g", false, false},
      {"a path", "../../../../../../../../../tmp/x", false, false},
      {"empty", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_library_uuid(c.text, HexCase::Lower), c.lower);
    EXPECT_EQ(is_library_uuid(c.text, HexCase::Either), c.either);
  }
}

// The part before the first colon must be a uuid of either form, in either letter case, and comes
// back as written. What follows is returned unchecked, so a text ending in :x:y yields "x:y".
TEST(SoundId, SplitsAtTheFirstColonAfterAUuid) {
  struct Case {
    const char* name;
    std::string text;
    // nullopt marks a text that must not split.
    std::optional<std::pair<std::string, std::string>> want;
  };
  const Case cases[] = {
      {"hyphenated", "0f8fad5b-d9cb-469f-a165-70867728950e:42",
       std::pair<std::string, std::string>{"0f8fad5b-d9cb-469f-a165-70867728950e", "42"}},
      {"bare", "5eed00000000400080000000000000a1:6",
       std::pair<std::string, std::string>{"5eed00000000400080000000000000a1", "6"}},
      {"rest not judged", "5EED00000000400080000000000000A1:x:y",
       std::pair<std::string, std::string>{"5EED00000000400080000000000000A1", "x:y"}},
      {"no colon", "5eed00000000400080000000000000a1", std::nullopt},
      {"short bare", "5eed00000000400080000000000000a:6", std::nullopt},
      {"a scheme", "scratch:#3", std::nullopt},
      {"a path with a colon", "/a:b/c.wav", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = split_sound_id(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // With both sides empty there is nothing to compare, and reading got->first would be
    // undefined.
    if (!got) continue;
    EXPECT_EQ(got->first, c.want->first);
    EXPECT_EQ(got->second, c.want->second);
  }
}

}  // namespace
}  // namespace orvane
