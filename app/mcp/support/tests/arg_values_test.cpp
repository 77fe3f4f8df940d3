// The shared argument values: what each parser accepts, stores and refuses.
#include "mcp_support/arg_values.h"

#include <gtest/gtest.h>

namespace orvane::mcp_support {
namespace {

std::string echoed(const mcp::McpError& e) { return e.data ? (*e.data)["input"].get<std::string>() : "<none>"; }

// Accepted values are stored in one spelling: " 024 " becomes "24" and "32F" becomes "32f". A
// single f may follow the digits, but "32ff", a lone "f", a fraction and a minus sign are refused.
// The eleven nines are too large for a 32-bit number.
TEST(ArgValues, BitDepthsStoreThePlainNumberAndRefuseTheRest) {
  struct Case {
    std::string in;
    std::optional<std::string> stored;
  } cases[] = {{"24", "24"}, {"32F", "32f"}, {"+16", "16"}, {" 024 ", "24"}, {"32ff", {}},
               {"f", {}},    {"24.0", {}},   {"-24", {}},  {"", {}},        {"99999999999", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parse_bit_depth(c.in);
    if (c.stored) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.stored);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, mcp::kInvalidParams);
      EXPECT_EQ(echoed(got.error()), c.in);  // as given, untrimmed
    }
  }
}

// All leading dots are dropped, not just one, so "..wav" is wav, while "." leaves nothing to match
// and is refused.
TEST(ArgValues, FormatsTakeDotsAndCaseAndNameWhatIsSupported) {
  EXPECT_EQ(*parse_format(".FLAC"), 3);
  EXPECT_EQ(*parse_format("..wav"), 0);
  EXPECT_EQ(*parse_format(" aif "), 1);
  auto refused = parse_format("mp4");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unsupported format (supported: wav, aiff, aif, mp3, flac, aac, ogg, m4a)");
  EXPECT_EQ(echoed(refused.error()), "mp4");
  EXPECT_FALSE(parse_format("."));
  // One bad entry refuses the whole list, though "wav" and "ogg" before it are valid.
  auto list = parse_formats({"wav", "ogg", "xyz", "mp3"});
  ASSERT_FALSE(list);
  EXPECT_EQ(echoed(list.error()), "xyz");  // the first bad entry
}

// For the tag mode, blank and absent both mean false, that is, not AND. The refused " xor " is
// echoed trimmed, unlike a bit depth, which is echoed with its spaces.
TEST(ArgValues, TagModeAndLibraryScopeTreatBlankAsAbsent) {
  EXPECT_TRUE(*parse_tag_mode_and(std::string("AND")));
  EXPECT_FALSE(*parse_tag_mode_and(std::string("  ")));
  EXPECT_FALSE(*parse_tag_mode_and(std::nullopt));
  auto xor_mode = parse_tag_mode_and(std::string(" xor "));
  ASSERT_FALSE(xor_mode);
  EXPECT_EQ(echoed(xor_mode.error()), "xor");
  EXPECT_EQ(*parse_library_scope(std::string("Home")), LibraryScope::Home);
  EXPECT_EQ(*parse_library_scope(std::string("")), LibraryScope::All);
  EXPECT_EQ(*parse_library_scope(std::string("OTHERS")), LibraryScope::Others);
  auto bad = parse_library_scope(std::string("mine"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid library_scope (use \"all\", \"home\", or \"others\")");
}

// The result has one entry for each input, in the same order. A CatID matches whatever its case,
// and unknown text passes through unchanged rather than raising an error.
TEST(ArgValues, UcsCatIdsBecomeTheirCategoryAndSubcategory) {
  auto out = normalize_ucs_categories({"explosions", "AIRBlow", "no such thing"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "explosions");
  EXPECT_EQ(out[1], "AIR - BLOW");
  EXPECT_EQ(out[2], "no such thing");
}

}  // namespace
}  // namespace orvane::mcp_support
