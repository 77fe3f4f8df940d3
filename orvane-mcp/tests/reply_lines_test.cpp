// The ids of the program's responses as its bytes pass, in pieces as the pump
// reads them: a short line is read whole, a long one only for its id.
#include "reply_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane::bridge {
namespace {

using nlohmann::json;

// Feeds the same bytes to one ReplyLines object in steps of the given size and gathers what it
// reports. The last step may be shorter, since substr stops at the end. A piece of 0 would never
// advance, so it must be at least 1.
std::vector<EndedLine> fed_in_pieces(const std::string& bytes, std::size_t piece) {
  ReplyLines lines;
  std::vector<EndedLine> ended;
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    lines.feed(std::string_view(bytes).substr(at, piece), [&](const EndedLine& e) { ended.push_back(e); });
  return ended;
}

TEST(BridgeReplyLines, EachLineTellsTheIdOfTheResponseItCarried) {
  // Longer by itself than kWholeReplyLineBytes, so both lines built around it are too long to be
  // read whole, wherever their id stands.
  const std::string blob(kWholeReplyLineBytes + 10000, 'b');
  struct Case {
    const char* what;
    std::string line;
    // Empty for lines that answer nothing: the ping has an id, but it carries a method and no
    // result.
    std::optional<json> id;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"a short answer", R"({"jsonrpc":"2.0","id":7,"result":{}})", json(7), std::nullopt},
      {"an initialize answer", R"({"jsonrpc":"2.0","id":"i","result":{"protocolVersion":"2025-06-18"}})", json("i"),
       "2025-06-18"},
      {"the program's own request", R"({"jsonrpc":"2.0","id":"orvane-keepalive-1","method":"ping"})", std::nullopt,
       std::nullopt},
      {"a notification", R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})", std::nullopt,
       std::nullopt},
      {"a long answer, its id first", R"({"jsonrpc":"2.0","id":41,"result":{"blob":")" + blob + R"("}})", json(41),
       std::nullopt},
      {"a long answer, its id last", R"({"jsonrpc":"2.0","result":{"blob":")" + blob + R"("},"id":"late"})",
       json("late"), std::nullopt},
      {"a long answer in Japanese", R"({"id":"音","result":{"text":")" + std::string(30000, 'x') + "効果音" +
                                        std::string(40000, 'y') + R"("}})",
       json("音"), std::nullopt},
  };
  // Pieces of 7 bytes cut through keys, ids and the multi-byte characters; the larger sizes can
  // bring several line ends in one call.
  for (std::size_t piece : {std::size_t{1} << 13, std::size_t{7}, std::size_t{1} << 20}) {
    std::string all;
    for (const Case& k : cases) all += k.line + "\n";
    auto ended = fed_in_pieces(all, piece);
    // Stops the test on a wrong count, as the loop below indexes ended by case.
    ASSERT_EQ(ended.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(std::string(cases[i].what) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(ended[i].response_id, cases[i].id);
      EXPECT_EQ(ended[i].protocol_version, cases[i].version);
    }
  }
}

}  // namespace
}  // namespace orvane::bridge
