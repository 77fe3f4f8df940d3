// The embedded front-end as the program serves it: pages, their script hashes
// and the files the start page names.
#include "frontend_assets/assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>

namespace orvane::frontend_assets {
namespace {

std::string sha256_source(std::string_view text) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) + "'";
}

TEST(EmbeddedAssets, EveryInlineScriptOfEveryPageHasItsHash) {
  for (std::string_view page : {"/index.html", "/splashscreen.html"}) {
    SCOPED_TRACE(std::string(page));
    const EmbeddedFile* file = find_file(page);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mime, "text/html");
    std::string html(file->bytes);
    std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
    std::vector<std::string> want;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), inline_script); it != std::sregex_iterator(); ++it)
      want.push_back(sha256_source((*it)[1].str()));
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(std::vector<std::string>(file->script_hashes.begin(), file->script_hashes.end()), want);
  }
}

TEST(EmbeddedAssets, TheStartPageNamesFilesThatExist) {
  std::string html(find_file("/index.html")->bytes);
  std::regex ref(R"re((?:src|href)="\.?(/assets/[^"]+)")re");
  int found = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
    SCOPED_TRACE((*it)[1].str());
    const EmbeddedFile* file = find_file((*it)[1].str());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->mime == "text/javascript" || file->mime == "text/css");
    ++found;
  }
  EXPECT_GE(found, 2) << "the start-up script and the stylesheet";
}

TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
  EXPECT_NE(find_file("/index.html"), nullptr);
  EXPECT_EQ(find_file("/INDEX.html"), nullptr);
  EXPECT_EQ(find_file("index.html"), nullptr);
  EXPECT_EQ(find_file("/index.htm"), nullptr);
  EXPECT_EQ(find_file(""), nullptr);
}

}  // namespace
}  // namespace orvane::frontend_assets
