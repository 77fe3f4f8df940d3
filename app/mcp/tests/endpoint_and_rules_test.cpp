// The endpoint record's bytes and reading rules, owner-only files, and the
// user rules file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>

#include "mcp/ai_rules.h"
#include "mcp/endpoint_copies.h"
#include "mcp/endpoint_file.h"
#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane::mcp {
namespace {

using testing::TempDir;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so tests check separately whether a file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EndpointFile, GoldenBytes) {
  // The layout is fixed to the byte: two-space indent, no newline at the end, and the quote in the
  // token escaped. Empty origin and portable root are left out, not written as null.
  EXPECT_EQ(serialize_endpoint({"/run/user/1000/orvane/mcp-ab.sock", "0f\"x", {}, {}}),
            "{\n  \"pipe\": \"/run/user/1000/orvane/mcp-ab.sock\",\n  \"token\": \"0f\\\"x\"\n}");
  EXPECT_EQ(serialize_endpoint({"p", "t", "portable", "/media/stick"}),
            "{\n  \"pipe\": \"p\",\n  \"token\": \"t\",\n  \"origin\": \"portable\",\n"
            "  \"portable_root\": \"/media/stick\"\n}");
  // A redirect names its kind, while an endpoint record is written without one; a reader tells the
  // two apart by this.
  EXPECT_EQ(serialize_redirect({"/tmp/x/mcp-endpoint.json"}),
            "{\n  \"kind\": \"redirect\",\n  \"path\": \"/tmp/x/mcp-endpoint.json\"\n}");
}

TEST(EndpointFile, ReadingRules) {
  struct Case {
    const char* text;
    std::optional<EndpointDocument> expected;
  };
  // A missing kind means the same as "direct", unknown keys are ignored and a null origin counts
  // as absent. An unknown kind, a value of the wrong type, a missing or repeated token or an empty
  // redirect path rejects the whole document.
  const Case cases[] = {
      {R"({"pipe":"p","token":"t"})", EndpointFile{"p", "t", {}, {}}},
      {R"({"kind":"direct","pipe":"p","token":"t","extra":1})", EndpointFile{"p", "t", {}, {}}},
      {R"({"pipe":"p","token":"t","origin":null})", EndpointFile{"p", "t", {}, {}}},
      {R"({"kind":"other","pipe":"p","token":"t"})", std::nullopt},
      {R"({"kind":3,"pipe":"p","token":"t"})", std::nullopt},
      {R"({"pipe":"p"})", std::nullopt},
      {R"({"pipe":"p","token":5})", std::nullopt},
      {R"({"pipe":"p","token":"t","token":"u"})", std::nullopt},
      {R"({"kind":"redirect","path":""})", std::nullopt},
      {R"({"kind":"redirect","path":"/x/mcp-endpoint.json"})", RedirectFile{"/x/mcp-endpoint.json"}},
      {R"(["pipe","token"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_endpoint_document(c.text), c.expected) << c.text;
}

TEST(EndpointFile, WrittenOwnerOnlyAndReadsBack) {
  TempDir dir;
  EndpointFile record{"/run/x.sock", std::string(64, 'a'), {}, {}};
  ASSERT_TRUE(write_endpoint_file(dir.path(), kEndpointTempName, record));
  fs::path file = dir / "mcp-endpoint.json";
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits alone, because st_mode also carries the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A leftover temporary file would be a second copy of the token.
  EXPECT_FALSE(fs::exists(dir / "mcp-endpoint.json.tmp"));
  EXPECT_EQ(read_all(file), serialize_endpoint(record));
  EXPECT_EQ(parse_endpoint_document(read_all(file)), EndpointDocument(record));
  remove_endpoint_files(dir.path());
  EXPECT_FALSE(fs::exists(file));
}

TEST(EndpointFile, OwnerOnlyCheckRefusesOpenModesAndLinks) {
  TempDir dir;
  ASSERT_TRUE(write_owner_only_file(dir / "f", "x"));
  EXPECT_TRUE(verify_owner_only(dir / "f"));
  ::chmod((dir / "f").c_str(), 0640);
  // Read permission for the group is already enough to fail the check.
  EXPECT_FALSE(verify_owner_only(dir / "f"));
  fs::create_symlink(dir / "f", dir / "link");
  EXPECT_FALSE(verify_owner_only(dir / "link"));
  // Writing through a link that someone planted replaces the link, never its target.
  ::chmod((dir / "f").c_str(), 0600);
  ASSERT_TRUE(write_owner_only_file(dir / "link", "secret"));
  EXPECT_EQ(read_all(dir / "f"), "x");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  ASSERT_TRUE(create_owner_only_dir(dir / "d"));
  EXPECT_TRUE(verify_owner_only(dir / "d"));
  // An existing folder is refused even when it is owner-only, so success means that this call made
  // it.
  EXPECT_FALSE(create_owner_only_dir(dir / "d"));  // already there
}

TEST(AiRules, Cleaning) {
  struct Case {
    std::string in, out;
  };
  // CRLF and a lone CR become LF, and tabs stay. Control characters, zero-width and bidirectional
  // marks and the soft hyphen are removed, while the line separator U+2028 is kept. The case with
  // a NUL passes its length of 7, since the string would otherwise end at the NUL.
  const Case cases[] = {
      {"a\r\nb\rc\n", "a\nb\nc\n"},
      {"tab\tkept", "tab\tkept"},
      {std::string("nul\0x\x07y", 7), "nulxy"},
      {"\u200Bzero\u200Dwidth\uFEFF", "zerowidth"},
      {"bidi\u202Eover\u2066ride", "bidioverride"},
      {"soft\u00ADhyphen\u0085", "softhyphen"},
      {"line\u2028sep", "line\u2028sep"},
      {"日本語のルール", "日本語のルール"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_ai_rules(c.in), c.out) << c.in;
}

TEST(AiRules, ReadAndUpdate) {
  TempDir dir;
  auto none = read_ai_rules(dir.path());
  // An absent rules file is a normal state: there is neither text nor error.
  EXPECT_FALSE(none.text);
  EXPECT_FALSE(none.error);

  auto stored = update_ai_rules(dir.path(), "never mono\r\n\u200B");
  ASSERT_TRUE(stored);
  // The call returns the text as stored, after cleaning: CRLF has become LF and the zero-width
  // space is gone.
  EXPECT_EQ(*stored, "never mono\n");
  EXPECT_EQ(read_ai_rules(dir.path()).text, "never mono\n");

  // 16385 is one byte over the limit of 16384, and cleaning removes none of these letters.
  EXPECT_EQ(update_ai_rules(dir.path(), std::string(16385, 'a')).error(), kRulesTooLong);
  EXPECT_EQ(read_ai_rules(dir.path()).text, "never mono\n");  // untouched by the refusal
  // Characters the cleaning removes do not count against the limit.
  EXPECT_TRUE(update_ai_rules(dir.path(), std::string(16384, 'a') + "\u200B"));

  // An oversized file is cut on a character boundary: a 3-byte character that
  // would straddle 16384 bytes is dropped whole.
  std::ofstream(dir / "ai-rules.md", std::ios::binary) << std::string(16383, 'a') << "あ";
  // The file has 16383 + 3 = 16386 bytes; a plain cut at 16384 would keep only the first byte of
  // the last character and leave invalid UTF-8.
  EXPECT_EQ(read_ai_rules(dir.path()).text, std::string(16383, 'a'));

  std::ofstream(dir / "ai-rules.md", std::ios::binary) << "\xff\xfe bad";
  auto bad = read_ai_rules(dir.path());
  // Bytes that are not UTF-8 give an error and no text; unlike the display of a replaced text,
  // nothing is substituted here.
  EXPECT_FALSE(bad.text);
  ASSERT_TRUE(bad.error);
  EXPECT_TRUE(bad.error->starts_with("ルールファイルの読み込みに失敗: "));
}

// Whatever stands in place of the rules or the endpoint file (a FIFO, a link
// to a device, a folder, a file far too large) is refused at once: the MCP
// server reads them at every start and initialize.
TEST(StartUpFiles, OddFilesInPlaceOfTheRulesAndTheEndpointNeitherBlockNorGrow) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"sparse file of 1 GiB",
       [](const fs::path& p) {
         // resize_file needs an existing file, so an empty one is made first. Growing it leaves a
         // hole, which takes hardly any disk space where the file system supports sparse files.
         std::ofstream(p).close();
         fs::resize_file(p, std::uint64_t{1} << 30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir / std::string(kAiRulesFileName));
    c.make(dir / std::string(kEndpointFileName));
    // Opening a FIFO for reading can block until a writer appears, and /dev/zero never ends. The
    // read therefore runs on its own thread, where the wait for it can be limited.
    auto rules = std::async(std::launch::async, [&] { return read_ai_rules(dir.path()); });
    orvane::testing::require_within(rules, c.name);
    const RulesRead read = rules.get();
    EXPECT_FALSE(read.text);
    // Something stands at the path, so this must be reported as an error and not pass for an
    // absent file.
    ASSERT_TRUE(read.error);
    EXPECT_TRUE(read.error->starts_with("ルールファイルの読み込みに失敗: ")) << *read.error;

    // Both ways of reading the same endpoint file are tried, by its path and by its folder,
    // because neither may hang or accept it.
    auto endpoint = std::async(std::launch::async, [&] {
      return std::pair(read_endpoint_document(dir / std::string(kEndpointFileName)),
                       read_mirror_endpoint(dir.path()));
    });
    orvane::testing::require_within(endpoint, c.name);
    const auto [document, mirror] = endpoint.get();
    EXPECT_FALSE(document);
    EXPECT_FALSE(mirror);
  }
}

}  // namespace
}  // namespace orvane::mcp
