/*
 * Pins how a requested path becomes a file and how the content security policy is completed for
 * the response. The path tests run resolve_asset over an in-memory table whose log of tried keys
 * shows the fall-backs as well as the result. The policy tests compare whole strings, so spacing
 * and the order of directives count too. The last test takes body and policy together, since both
 * must carry the same nonce.
 */
#include "shell/asset_serving.h"

#include <gtest/gtest.h>

#include <map>

namespace orvane::shell {
namespace {

// A small table in place of the embedded front-end, recording every key tried.
struct Table {
  // The transparent comparator lets find take a string_view key without building a string.
  std::map<std::string, std::string, std::less<>> files = {
      {"/index.html", "start"},
      {"/splashscreen.html", "splash"},
      {"/help/index.html", "help"},
      {"/assets/app-1234abcd.js", "js"},
      {"/resources/app-icon.png", "png"},
  };
  std::vector<std::string> tried;
  AssetLookup lookup() {
    // The lookup holds a pointer to this table, so the table must outlive it.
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
  // An unknown path falls back to the start page when it names no extension; with one, as in
  // /assets/x.js?v=1, it must fail.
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
    // A fresh table for each case, so that the count of tried keys starts at zero.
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
  // The whole list is compared: an extra, missing or reordered attempt fails even though the start
  // page would still be found.
  EXPECT_EQ(table.tried, (std::vector<std::string>{"/settings", "/settings.html", "/settings/index.html",
                                                   "/index.html"}));
}

TEST(AssetServing, PagePolicyAddsTheScriptHashesToScriptSrcOnly) {
  const std::string base = "default-src 'self'; script-src 'self' orvane:; style-src 'self'";
  // Without hashes the policy must come back unchanged.
  EXPECT_EQ(page_policy(base, {}), base);
  // The hashes go at the end of script-src, before its semicolon; the next check has script-src
  // last, with no semicolon to stop at.
  EXPECT_EQ(page_policy(base, {"'sha256-AAA='", "'sha256-BBB='"}),
            "default-src 'self'; script-src 'self' orvane: 'sha256-AAA=' 'sha256-BBB='; style-src 'self'");
  EXPECT_EQ(page_policy("default-src 'self'; script-src 'self'", {"'sha256-A='"}),
            "default-src 'self'; script-src 'self' 'sha256-A='");
}

TEST(AssetServing, PagePolicyAddsTheStyleNonceToStyleSrc) {
  struct Case {
    const char* name;
    const char* base;
    const char* want;
  };
  // A script hash is passed in each case too, so a base without script-src gains one that starts
  // from 'self', placed ahead of any style-src added after it.
  const Case cases[] = {
      {"joins style-src", "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'",
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-N1'; script-src 'self' 'sha256-A='"},
      // A longer directive that starts with the same name is a different one.
      {"style-src-attr is not style-src", "style-src-attr 'none'; style-src 'self'",
       "style-src-attr 'none'; style-src 'self' 'nonce-N1'; script-src 'self' 'sha256-A='"},
      {"added when missing", "default-src 'self'",
       "default-src 'self'; script-src 'self' 'sha256-A='; style-src 'self' 'nonce-N1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_policy(c.base, {"'sha256-A='"}, "N1"), c.want);
  }
}

TEST(AssetServing, OnlyAPageWithThePlaceholderGetsANonce) {
  const std::string base = "style-src 'self'";
  const std::string placeholder = "<style nonce=\"" + std::string(kStyleNoncePlaceholder) + "\">";
  struct Case {
    const char* name;
    std::string mime;
    std::string body;
    bool stamped;
  };
  const Case cases[] = {
      {"styled page", "text/html", "<head>" + placeholder + "a{}</style></head>", true},
      {"page without the placeholder", "text/html", "<head><style>a{}</style></head>", false},
      // Only pages are rewritten: a script that mentions the text stays byte for byte.
      {"script naming the placeholder", "text/javascript", "const s = '" + placeholder + "';", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The asset gets its own copy of the body, because prepare_response changes it in place and
    // c.body is needed for the comparison.
    Asset asset{c.body, c.mime};
    std::string policy = prepare_response(asset, base);
    if (!c.stamped) {
      EXPECT_EQ(asset.bytes, c.body);
      EXPECT_EQ(policy, base);
      continue;
    }
    EXPECT_EQ(asset.bytes.find(kStyleNoncePlaceholder), std::string::npos);
    // Skips the seven characters of nonce=" to reach the value, which runs to the next quote.
    auto at = asset.bytes.find("nonce=\"") + 7;
    std::string nonce = asset.bytes.substr(at, asset.bytes.find('"', at) - at);
    // Base64 turns each started group of 3 bytes into 4 characters: 16 bytes make 6 groups, so 24
    // with padding.
    EXPECT_EQ(nonce.size(), 24u) << "16 random bytes in Base64";
    EXPECT_EQ(policy, base + " 'nonce-" + nonce + "'");
  }
  // Two calls in a row must differ, as a nonce is meant for a single response.
  EXPECT_NE(fresh_style_nonce(), fresh_style_nonce());
}

}  // namespace
}  // namespace orvane::shell
