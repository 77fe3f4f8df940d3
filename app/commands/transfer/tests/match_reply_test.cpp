// The match preview's reply: written as text, and the heap it passed through
// handed back once, after the preview and its JSON are let go of, so that a
// dialog closed on a large file leaves nothing of it behind.
#include <gtest/gtest.h>

#include "base/strict_json.h"
#include "commands_transfer/match_reply.h"

namespace orvane::commands::transfer {
namespace {

namespace dt = domain::transfer;

TEST(MatchReply, WritesThePreviewThenGivesTheHeapBackOnce) {
  dt::ColMatchResult result;
  dt::MatchNode folder;
  folder.uuid = "f";
  folder.name = "Top";
  folder.is_folder = true;
  dt::MatchNode collection;
  collection.uuid = "c";
  collection.name = "Rain";
  collection.total = 3;
  collection.matched = 2;
  folder.children.push_back(collection);
  result.preview.nodes.push_back(folder);
  result.preview.folder_count = 1;
  result.importable = true;

  int released = 0;
  const std::string text = match_reply_text(std::move(result), [&] { ++released; });
  EXPECT_EQ(released, 1);
  EXPECT_EQ(text,
            R"({"nodes":[{"uuid":"f","name":"Top","isFolder":true,"color":null,"total":0,"matched":0,"overLimit":false,)"
            R"("children":[{"uuid":"c","name":"Rain","isFolder":false,"color":null,"total":3,"matched":2,"overLimit":false,)"
            R"("children":[]}]}],"folderCount":1,"importable":true})");
}

}  // namespace
}  // namespace orvane::commands::transfer
