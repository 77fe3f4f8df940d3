#include "shell/asset_serving.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane::shell {
namespace {

// A small table in place of the embedded front-end, recording every key tried.
struct Table {
  std::map<std::string, std::string, std::less<>> files = {
      {"/index.html", "start"},
      {"/splashscreen.html", "splash"},
      {"/help/index.html", "help"},
      {"/assets/app-1234abcd.js", "js"},
      {"/resources/app-icon.png", "png"},
  };
  std::vector<std::string> tried;
  AssetLookup lookup() {
    return [this](std::string_view key) -> std::optional<Asset> {
      tried.emplace_back(key);
      auto it = files.find(key);
      if (it == files.end()) return std::nullopt;
      return Asset{it->second, "text/plain"};
    };
  }
};

TEST(AssetServing, ResolvesRequestsToFilesWithTheDocumentedFallbacks) {
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"root is the start page", "/", "start"},
      {"exact page", "/splashscreen.html", "splash"},
      {"query and fragment are dropped", "/splashscreen.html?lang=en#top", "splash"},
      {"a page without its extension", "/splashscreen", "splash"},
      {"a folder names its index", "/help?lang=ja&theme=dark", "help"},
      {"an unknown page is the start page", "/settings", "start"},
      {"an existing script", "/assets/app-1234abcd.js", "js"},
      // A missing script or image must not come back as HTML the page would run or draw.
      {"missing script is not found", "/assets/app-00000000.js", std::nullopt},
      {"missing image is not found", "/resources/orvane-chan_z.png", std::nullopt},
      {"missing chunk with a query is not found", "/assets/x.js?v=1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table table;
    auto got = resolve_asset(table.lookup(), c.path);
    if (!c.want) {
      EXPECT_FALSE(got);
      EXPECT_EQ(table.tried.size(), 1u) << "no fall-back was tried";
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, *c.want);
  }
}

TEST(AssetServing, TriesHtmlThenIndexThenTheStartPageInThatOrder) {
  Table table;
  auto got = resolve_asset(table.lookup(), "/settings");
  ASSERT_TRUE(got);
  EXPECT_EQ(table.tried, (std::vector<std::string>{"/settings", "/settings.html", "/settings/index.html",
                                                   "/index.html"}));
}

TEST(AssetServing, PagePolicyAddsTheScriptHashesToScriptSrcOnly) {
  const std::string base = "default-src 'self'; script-src 'self' orvane:; style-src 'self'";
  EXPECT_EQ(page_policy(base, {}), base);
  EXPECT_EQ(page_policy(base, {"'sha256-AAA='", "'sha256-BBB='"}),
            "default-src 'self'; script-src 'self' orvane: 'sha256-AAA=' 'sha256-BBB='; style-src 'self'");
  EXPECT_EQ(page_policy("default-src 'self'; script-src 'self'", {"'sha256-A='"}),
            "default-src 'self'; script-src 'self' 'sha256-A='");
}

}  // namespace
}  // namespace orvane::shell
