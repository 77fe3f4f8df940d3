// The embedded front-end as the program serves it: every file of the build
// output stored once per distinct content, pages with their script hashes and
// style nonces, and the files the start page names.
#include "frontend_assets/assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "shell/asset_serving.h"

namespace orvane::frontend_assets {
namespace {

namespace fs = std::filesystem;

// Builds the source expression a content security policy uses for an inline script. The 32 digest
// bytes become 44 base64 characters and a terminating zero, which fit in the 64-byte buffer; the
// returned length leaves the zero out.
std::string sha256_source(std::string_view text) {
  unsigned char digest[32];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int len = EVP_EncodeBlock(b64, digest, static_cast<int>(n));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len)) + "'";
}

// Gives an empty string both for an unknown key and for a stream that does not decode, so a caller
// that must tell these apart has to look the file up itself.
std::string decoded(std::string_view key) {
  const EmbeddedFile* file = find_file(key);
  if (!file) return {};
  return contents(*file).value_or("");
}

// The build output the table was generated from, by key.
std::map<std::string, std::string> build_output() {
  // Keys take the table's form: assets/a.css below the root becomes "/assets/a.css", with forward
  // slashes on every platform. Files are read in binary mode so that the comparison is byte for
  // byte.
  std::map<std::string, std::string> files;
  const fs::path root = ORVANE_FRONTEND_DIST;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files["/" + entry.path().lexically_relative(root).generic_string()] = bytes.str();
  }
  return files;
}

// The shell's view of the table, as the program wires it.
std::optional<shell::Asset> lookup(std::string_view key) {
  // An unknown key and a failed decode look the same to the shell: no asset.
  const EmbeddedFile* file = find_file(key);
  if (!file) return std::nullopt;
  auto bytes = contents(*file);
  if (!bytes) return std::nullopt;
  shell::Asset asset{std::move(*bytes), std::string(file->mime)};
  asset.script_hashes.assign(file->script_hashes.begin(), file->script_hashes.end());
  return asset;
}

TEST(EmbeddedAssets, EveryFileOfTheBuildOutputDecodesToItsExactBytes) {
  const auto files = build_output();
  // With an empty folder the loop below would check nothing and the test would pass.
  ASSERT_FALSE(files.empty());
  // The loop goes from the build output to the table; the equal counts cover the other direction,
  // a table entry with no file behind it.
  EXPECT_EQ(all_files().size(), files.size()) << "one key per file, no more";
  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    const EmbeddedFile* file = find_file(key);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, bytes.size());
    auto got = contents(*file);
    ASSERT_TRUE(got);
    // Compared inside EXPECT_TRUE so that a mismatch prints the message and not two whole files.
    EXPECT_TRUE(*got == bytes) << "decoded bytes differ from the build output";
  }
}

// Sharing is judged by the address of the stored stream, since two equal copies at different
// addresses would still decode alike.
TEST(EmbeddedAssets, IdenticalFilesShareOneStreamAndOthersDoNot) {
  // Streams by content: every key of one content points at the same stream.
  std::map<std::string, const char*> stream_of_content;
  std::set<const char*> streams;
  for (const EmbeddedFile& file : all_files()) {
    SCOPED_TRACE(std::string(file.key));
    std::string bytes = contents(file).value_or("");
    // emplace keeps the first stream seen for a content; a later file with the same bytes gets
    // that entry back and must point at the same address.
    auto [it, first] = stream_of_content.emplace(bytes, file.stored.data());
    if (!first) {
      EXPECT_EQ(it->second, file.stored.data()) << "a second copy of the same content";
    }
    streams.insert(file.stored.data());
  }
  // Catches the opposite case, different contents on one stream. Three files of which two are
  // identical give two contents and two streams.
  EXPECT_EQ(streams.size(), stream_of_content.size()) << "distinct contents have distinct streams";
  // The application's images also serve the help page.
  for (std::string_view name : {"app-icon.png", "corporate-logo-dark.png", "corporate-logo-light.png"}) {
    SCOPED_TRACE(std::string(name));
    const EmbeddedFile* app = find_file("/resources/" + std::string(name));
    const EmbeddedFile* help = find_file("/help/images/" + std::string(name));
    ASSERT_TRUE(app && help);
    EXPECT_EQ(app->stored.data(), help->stored.data());
  }
  // Stored streams are brotli, not the files themselves: text shrinks.
  const EmbeddedFile* page = find_file("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_LT(page->stored.size(), page->size);
}

TEST(EmbeddedAssets, TheApplicationImagesExistAtTheirSizes) {
  struct Case {
    const char* key;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {"/resources/app-icon.png", 256, 256},         {"/resources/corporate-logo-dark.png", 60, 64},
      {"/resources/corporate-logo-light.png", 60, 64}, {"/resources/orvane-chan.png", 1000, 800},
      {"/resources/orvane-chan_a.png", 500, 500},    {"/resources/orvane-chan_b.png", 500, 500},
      {"/resources/orvane-chan_c.png", 500, 500},    {"/resources/orvane-chan_d.png", 500, 500},
      {"/resources/orvane-chan_e.png", 500, 500},
  };
  // PNG stores its numbers with the high byte first: 00 00 01 00 reads as 256. The casts to
  // uint8_t matter because char may be signed, and a byte above 127 would otherwise spread its
  // sign over the higher bits.
  auto be32 = [](const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const EmbeddedFile* file = find_file(c.key);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mime, "image/png");
    std::string png = contents(*file).value_or("");
    // The width is at offset 16 and the height at 20, after the 8-byte signature and the length
    // and type of the first chunk, so 24 bytes are the least that be32 may read.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(be32(png, 16), c.width);
    EXPECT_EQ(be32(png, 20), c.height);
  }
}

TEST(EmbeddedAssets, EveryInlineScriptOfEveryPageHasItsHash) {
  for (std::string_view page : {"/index.html", "/splashscreen.html", "/help/index.html"}) {
    SCOPED_TRACE(std::string(page));
    const EmbeddedFile* file = find_file(page);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->mime, "text/html");
    std::string html = decoded(page);
    // Matches script tags without attributes, so scripts loaded by src are left out. [\s\S] also
    // takes line breaks, which a dot would not, and the lazy *? stops at the first closing tag.
    // The hash covers the text exactly as it stands between the tags, white space included.
    std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
    std::vector<std::string> want;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), inline_script); it != std::sregex_iterator(); ++it)
      want.push_back(sha256_source((*it)[1].str()));
    // Two empty lists would compare equal, so the page must have at least one inline script for
    // the check to mean anything.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(std::vector<std::string>(file->script_hashes.begin(), file->script_hashes.end()), want);
  }
}

TEST(EmbeddedAssets, TheStartPageNamesFilesThatExist) {
  std::string html = decoded("/index.html");
  // The group leaves out an optional leading dot, so "./assets/x.css" is looked up as
  // "/assets/x.css", the form of the table's keys.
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

// Each miss differs from a real key in one respect: letter case, the leading slash or the last
// letter.
TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
  EXPECT_NE(find_file("/index.html"), nullptr);
  EXPECT_EQ(find_file("/INDEX.html"), nullptr);
  EXPECT_EQ(find_file("index.html"), nullptr);
  EXPECT_EQ(find_file("/index.htm"), nullptr);
  EXPECT_EQ(find_file(""), nullptr);
}

TEST(EmbeddedAssets, UnknownScriptsAndImagesAreNotFoundWhilePagesFallBack) {
  for (std::string_view path : {"/assets/app-shell-00000000.js", "/assets/missing.css?v=2", "/resources/nope.png",
                                "/resources/app-icon.PNG"}) {
    SCOPED_TRACE(std::string(path));
    EXPECT_FALSE(shell::resolve_asset(&lookup, path));
  }
  // A page path such as /settings gets the start page's bytes, where the script and image paths
  // above get nothing.
  auto page = shell::resolve_asset(&lookup, "/settings");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->bytes, decoded("/index.html"));
}

// The nonce written into a served page's style element, or "" when none.
std::string style_nonce(const std::string& html) {
  // The capture ends at the closing quote. A nonce attribute with nothing in it also gives "",
  // which the length check in the test below rejects.
  std::smatch m;
  return std::regex_search(html, m, std::regex(R"re(<style nonce="([^"]*)")re")) ? m[1].str() : "";
}

TEST(EmbeddedAssets, EachResponseOfAStyledPageCarriesAFreshNonceThatThePolicyNames) {
  const std::string base = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'";
  for (std::string_view page : {"/splashscreen.html", "/help/index.html"}) {
    SCOPED_TRACE(std::string(page));
    std::set<std::string> nonces;
    for (int i = 0; i < 2; ++i) {
      // The page is resolved anew for each response, because prepare_response replaces the
      // placeholder in the asset's own bytes.
      auto asset = shell::resolve_asset(&lookup, page);
      ASSERT_TRUE(asset);
      // Has to run before style_nonce, which reads the nonce that this call has written into the
      // page.
      std::string policy = shell::prepare_response(*asset, base);
      std::string nonce = style_nonce(asset->bytes);
      // At six bits a character, 22 characters hold 132 bits, while 21 would hold just 126.
      ASSERT_GE(nonce.size(), 22u) << "at least 128 bits";
      EXPECT_EQ(asset->bytes.find(shell::kStyleNoncePlaceholder), std::string::npos);
      // The semicolon in the expected text shows that the nonce was added at the end of style-src,
      // after the sources already there and before script-src.
      EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "';"), std::string::npos)
          << policy;
      nonces.insert(nonce);
    }
    // A set drops duplicates, so a repeated nonce would leave one entry.
    EXPECT_EQ(nonces.size(), 2u) << "two responses, two nonces";
  }
  // The start page carries no placeholder, so its style policy is left alone.
  auto start = shell::resolve_asset(&lookup, "/index.html");
  ASSERT_TRUE(start);
  std::string policy = shell::prepare_response(*start, base);
  // No nonce in the policy and unchanged bytes together show that prepare_response left this page
  // as it was.
  EXPECT_EQ(policy.find("nonce-"), std::string::npos);
  EXPECT_EQ(start->bytes, decoded("/index.html"));
}

}  // namespace
}  // namespace orvane::frontend_assets
