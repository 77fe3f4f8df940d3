/*
 * Checks how text and errors are prepared for an MCP client: display names are stripped of
 * invisible characters and cut to length, mutation errors become a code with optional data, and op
 * indexes become one-based numbers.
 */
#include "domain_organize/mcp_error_map.h"

#include <gtest/gtest.h>

#include "domain_organize/organize_codes.h"

namespace orvane::domain::organize {
namespace {

using mutation::MutError;
using mutation::MutErrorKind;

TEST(SanitizeDisplayName, CleansInvisibleAndControlCharacters) {
  const std::string hundred_twenty(120, 'a');
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Invisible marks and bidi controls vanish, while control characters become a space and the ends
  // are trimmed, so "ab\t" turns into "ab". The limit is 120 characters, and the ellipsis comes on
  // top of it. A space in the 120th place survives, since it is no longer trimmed after the cut.
  const Case cases[] = {
      {"only invisible and control", "\u200B\u200F\x01\u00AD\uFEFF\x7F", ""},
      {"tab between letters", "a\tb", "a b"},
      {"tab at the end trims away", "ab\t", "ab"},
      {"bidi override and isolate dropped", "a\u202Eb\u2066c", "abc"},
      {"line separator kept inside", "a\u2028b", "a\u2028b"},
      {"C1 control becomes space", "a\u0085b", "a b"},
      {"exactly 120 kept whole", hundred_twenty, hundred_twenty},
      {"121 cut to 120 and ellipsis", hundred_twenty + "b", hundred_twenty + "\u2026"},
      {"120th a space keeps it", std::string(119, 'a') + " bc", std::string(119, 'a') + " \u2026"},
      {"counts characters, not bytes", std::string(60, 'x') + [] {
         // Each of these characters takes three bytes in UTF-8. 60 + 61 makes 121 characters, so
         // just one is dropped, although the text is 243 bytes long.
         std::string s;
         for (int i = 0; i < 61; ++i) s += "\u3042";
         return s;
       }(),
       std::string(60, 'x') + [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\u3042";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sanitize_display_name(c.in), c.want);
  }
}

TEST(MutErrorToMcp, ChoosesCodeAndData) {
  struct Case {
    const char* name;
    MutError in;
    int code;
    bool has_data;
  };
  // For Partial the echo decides between invalid params and internal error. Internal and Busy drop
  // their echo, so a path such as the one in the last case does not reach the client.
  const Case cases[] = {
      {"partial with echo echoes", MutError{MutErrorKind::Partial, "m", "x"}, kMcpInvalidParams, true},
      {"partial without echo is ours", MutError{MutErrorKind::Partial, "m", std::nullopt}, kMcpInternalError, false},
      {"internal never echoes", MutError{MutErrorKind::Internal, "m", "x"}, kMcpInternalError, false},
      {"internal without echo", MutError{MutErrorKind::Internal, "m", std::nullopt}, kMcpInternalError, false},
      {"rolled back", MutError{MutErrorKind::RolledBack, "m", std::nullopt}, kMcpInvalidParams, false},
      {"not found with echo", MutError{MutErrorKind::NotFound, "m", "12"}, kMcpInvalidParams, true},
      {"conflict with echo", MutError{MutErrorKind::Conflict, "m", "Rain \"1\""}, kMcpInvalidParams, true},
      {"locked", MutError{MutErrorKind::Locked, "m", std::nullopt}, kMcpInvalidParams, false},
      {"refused", MutError{MutErrorKind::Refused, "m", std::nullopt}, kMcpInvalidParams, false},
      {"held by another program: try again", MutError{MutErrorKind::Busy, "m", std::nullopt}, mutation::kMcpBusy, false},
      {"a held catalogue: no path", MutError{MutErrorKind::Busy, "m", "libs/x/meta.db"}, mutation::kMcpBusy, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    McpError got = mut_error_to_mcp(c.in);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.message, "m");
    ASSERT_EQ(got.data.has_value(), c.has_data);
    if (c.has_data) {
      // The echoed input travels under the single key "input".
      EXPECT_EQ(got.data->dump(), json::Json({{"input", *c.in.echo}}).dump());
    }
  }
}

TEST(OrganizeCodes, NamesAndPositions) {
  EXPECT_EQ(organize_error_code_name(OrganizeErrorCode::Locked), "locked");
  EXPECT_EQ(organize_error_code_name(OrganizeErrorCode::SmartPartialUnsupported), "smart_partial_unsupported");
  EXPECT_EQ(organize_error_code_name(OrganizeErrorCode::IndexUnavailable), "index_unavailable");
  EXPECT_EQ(failed_op_number(0), 1u);
  // The number is the index plus one and stops at the largest 32-bit value: 4294967295 stays as it
  // is instead of wrapping to 0.
  EXPECT_EQ(failed_op_number(4294967294u), 4294967295u);
  EXPECT_EQ(failed_op_number(4294967295u), 4294967295u);
}

}  // namespace
}  // namespace orvane::domain::organize
