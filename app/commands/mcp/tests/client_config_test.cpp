// The AI clients' configuration files: the program's entry is added and
// removed while everything else the user wrote stays, and the file is only
// ever replaced whole, with its permissions and a backup of what was there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <fstream>
#include <functional>
#include <future>

#include "base/strict_json.h"
#include "claude_config.h"
#include "client_config_file.h"
#include "codex_config.h"
#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;

// The expected texts below spell this path out again, so a change here has to be made in them as
// well. The edits work on text, and no test here puts a file at this path.
constexpr std::string_view kBridge = "/opt/orvane/orvane-mcp";

// Reads in binary so the bytes are compared as they are. A file that cannot be opened gives an
// empty string, so presence has to be checked separately where it matters.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
// The temporary stream is closed at the end of the statement, so the whole text is on disk before
// the next step.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The JSON edit parses the text and writes it out afresh, so values survive but the user's order
// and spacing do not. In the third case zeta, mcpServers, alpha, name becomes alpha, mcpServers,
// name, zeta, and inside mcpServers the new "orvane" comes before "zz".
TEST(ClaudeConfigEdit, EntryIsSetAndEverythingElseStays) {
  // Every object sorted by key, two spaces a level: "args" before "command".
  const std::string kFresh =
      "{\n  \"mcpServers\": {\n    \"orvane\": {\n      \"args\": [],\n      \"command\": \"/opt/orvane/orvane-mcp\"\n    }\n  }\n}\n";
  struct Case {
    const char* what;
    std::optional<std::string> previous;
    std::optional<std::string> want;  // none: refused
    // Compared as the start of the message, because the parser's own detail follows some of these
    // texts. The default lets the successful cases leave it out.
    std::string error = {};
  };
  const Case cases[] = {
      {"missing", std::nullopt,
       kFresh},
      {"blank", std::string(" \n\t\n"),
       kFresh},
      {"other servers and members kept, sorted by key with two-space indentation",
       "{\n    \"zeta\": 1.5,\n    \"mcpServers\": {\n        \"zz\": {\"command\": \"x\", \"args\": [\"-v\"], \"env\": {}}\n    },\n"
       "    \"alpha\": true, \"name\": \"Zoë \\\"q\\\"\"\n}",
       "{\n  \"alpha\": true,\n  \"mcpServers\": {\n    \"orvane\": {\n      \"args\": [],\n"
       "      \"command\": \"/opt/orvane/orvane-mcp\"\n    },\n    \"zz\": {\n      \"args\": [\n        \"-v\"\n      ],\n"
       "      \"command\": \"x\",\n      \"env\": {}\n    }\n  },\n  \"name\": \"Zoë \\\"q\\\"\",\n  \"zeta\": 1.5\n}\n"},
      {"an older entry is replaced whole",
       "{\n  \"mcpServers\": {\n    \"orvane\": {\"command\": \"old\", \"env\": {\"A\": \"1\"}}\n  }\n}\n",
       kFresh},
      {"byte-order mark", std::string("\xEF\xBB\xBF{}"), std::nullopt,
       "既存の設定ファイルを解釈できませんでした (JSON 形式ではありません): "},
      {"top-level array", std::string("[1, 2]"), std::nullopt, "設定ファイルの最上位が JSON オブジェクトではありません"},
      {"mcpServers not an object", std::string("{\"mcpServers\": []}"), std::nullopt,
       "mcpServers が JSON オブジェクトではありません"},
      {"not JSON", std::string("{"), std::nullopt, "既存の設定ファイルを解釈できませんでした (JSON 形式ではありません): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = claude_config_with_entry(c.previous, "orvane", kBridge);
    if (c.want) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
    }
  }
}

// The result has two layers: the outer one fails when the text cannot be parsed, and the inner one
// is empty when there was no entry, so the caller can leave the file alone. The neighbour
// "orvane-portable" must survive, which shows that the key is matched whole and not by its
// beginning.
TEST(ClaudeConfigEdit, RemovalTouchesOnlyTheEntry) {
  std::string text =
      "{\n  \"b\": 1,\n  \"mcpServers\": {\n    \"orvane\": {\"command\": \"x\", \"args\": []},\n"
      "    \"orvane-portable\": {\"command\": \"y\"}\n  }\n}\n";
  auto removed = claude_config_without_entry(text, "orvane");
  ASSERT_TRUE(removed && *removed);
  EXPECT_EQ(**removed, "{\n  \"b\": 1,\n  \"mcpServers\": {\n    \"orvane-portable\": {\n      \"command\": \"y\"\n    }\n  }\n}\n");
  auto nothing = claude_config_without_entry(**removed, "orvane");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);  // nothing to remove, nothing to write
  EXPECT_FALSE(claude_config_without_entry("  ", "orvane"));  // blank is not JSON here
  EXPECT_EQ(claude_registered_command(text, "orvane-portable"), "y");
}

// Unlike the JSON edit, this one changes the TOML text in place, so comments and spacing outside
// the entry survive. The form of the new entry follows the existing one: a header table normally,
// but a member inside the braces when mcp_servers is an inline table, since TOML does not let a
// later header extend such a table.
TEST(CodexConfigEdit, MinimalEditsKeepCommentsAndLayout) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"empty", "", "[mcp_servers.orvane]\ncommand = '/opt/orvane/orvane-mcp'\nargs = []\n"},
      {"blank", "  \n", "[mcp_servers.orvane]\ncommand = '/opt/orvane/orvane-mcp'\nargs = []\n"},
      {"other settings and comments",
       "# my settings\nmodel = \"o3\"  # keep\n\n[mcp_servers.other]\ncommand = \"x\" # theirs\n",
       "# my settings\nmodel = \"o3\"  # keep\n\n[mcp_servers.other]\ncommand = \"x\" # theirs\n\n"
       "[mcp_servers.orvane]\ncommand = '/opt/orvane/orvane-mcp'\nargs = []\n"},
      {"entry replaced in its place, its extra keys dropped",
       "[mcp_servers.orvane]\ncommand = \"old\"\nenv = { A = \"1\" }\n\n# next\n[profile]\nx = 1\n",
       "[mcp_servers.orvane]\ncommand = '/opt/orvane/orvane-mcp'\nargs = []\n\n# next\n[profile]\nx = 1\n"},
      {"inline table keeps its other server",
       "mcp_servers = { other = { command = \"x\" } } # inline\nmodel = \"o3\"\n",
       "mcp_servers = { other = { command = \"x\" }, orvane = { command = '/opt/orvane/orvane-mcp', args = [] } } "
       "# inline\nmodel = \"o3\"\n"},
      {"empty inline table", "mcp_servers = {}\n",
       "mcp_servers = { orvane = { command = '/opt/orvane/orvane-mcp', args = [] } }\n"},
      {"entry written with dotted keys", "[mcp_servers]\norvane.command = \"old\"\nother.command = \"x\"\n",
       "[mcp_servers]\nother.command = \"x\"\n\n[mcp_servers.orvane]\ncommand = '/opt/orvane/orvane-mcp'\nargs = []\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = codex_config_with_entry(c.before, "orvane", kBridge);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.after);
    // What was written reads back as TOML with exactly the entry.
    toml::table doc = toml::parse(*got);
    // The result is read back in two ways, by the TOML library and by the program's own reader, so
    // that writing and reading agree on where the command is kept.
    EXPECT_EQ(doc["mcp_servers"]["orvane"]["command"].value<std::string>(), std::string(kBridge));
    EXPECT_EQ(codex_registered_command(*got, "orvane"), std::string(kBridge));
  }
  // Valid TOML, but a string cannot hold an entry, so the edit refuses it and does not overwrite
  // the user's value. The "[[" below fails earlier, in the parser.
  auto refused = codex_config_with_entry("mcp_servers = \"x\"\n", "orvane", kBridge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "mcp_servers が TOML テーブルではありません");
  auto broken = codex_config_with_entry("[[", "orvane", kBridge);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("既存の設定ファイルを解釈できませんでした (TOML 形式ではありません): "));
}

// The entry goes from its header to its last key. The blank lines on both sides of it stay, which
// is why two of them stand together before "# tail" in the expected text.
TEST(CodexConfigEdit, RemovalLeavesTheRest) {
  std::string text =
      "# top\n[mcp_servers.other]\ncommand = \"x\"\n\n[mcp_servers.orvane]\ncommand = \"y\"\nargs = []\n\n# tail\n[z]\nq = 1\n";
  auto removed = codex_config_without_entry(text, "orvane");
  ASSERT_TRUE(removed && *removed) << (removed ? "" : removed.error());
  EXPECT_EQ(**removed, "# top\n[mcp_servers.other]\ncommand = \"x\"\n\n\n# tail\n[z]\nq = 1\n");
  // In an inline table the comma after the removed member has to go too, or what is left would not
  // be valid TOML.
  auto inline_removed = codex_config_without_entry("mcp_servers = { orvane = { command = 'y' }, b = 1 }\n", "orvane");
  ASSERT_TRUE(inline_removed && *inline_removed);
  EXPECT_EQ(**inline_removed, "mcp_servers = { b = 1 }\n");
  // Adding an entry to this text is refused, but for removal it simply contains no entry: success,
  // with nothing to write.
  auto nothing = codex_config_without_entry("mcp_servers = 'x'\n", "orvane");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

// file_ is only a path here; each test decides what stands there. dir_ has to be declared first
// because file_ is derived from it.
class ConfigFileWrite : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path file_ = dir_ / "config.toml";
};

// The last argument asks for a backup. The contents go from 1 to 2 with the flag and from 2 to 3
// without it, so the backup ends up holding 1.
TEST_F(ConfigFileWrite, ReplacesWholeKeepsModeAndBacksUpOnlyAnExistingFile) {
  ASSERT_TRUE(write_client_config(file_, "a = 1\n", false));
  EXPECT_EQ(read(file_), "a = 1\n");
  EXPECT_FALSE(fs::exists(dir_ / "config.toml.bak"));
  struct stat st;
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is the owner's only";

  ::chmod(file_.c_str(), 0640);
  ASSERT_TRUE(write_client_config(file_, "a = 2\n", true));
  EXPECT_EQ(read(file_), "a = 2\n");
  EXPECT_EQ(read(dir_ / "config.toml.bak"), "a = 1\n");
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // 0640 differs from the 0600 given to a new file, so finding it here, and on the backup below,
  // shows that the mode was taken over from the file that was there.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((dir_ / "config.toml.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ASSERT_TRUE(write_client_config(file_, "a = 3\n", false));
  EXPECT_EQ(read(dir_ / "config.toml.bak"), "a = 1\n") << "an older backup is left alone without the flag";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.toml", "config.toml.bak"})) << "no temporary file left";
}

// A link that leads out of the folder is refused for writing and for reading, and its target stays
// untouched. A link that stays inside the folder is followed.
TEST_F(ConfigFileWrite, LinksAreNotFollowedOutOfTheFolder) {
  TempDir elsewhere;
  write(elsewhere / "secret.toml", "mine\n");
  fs::create_symlink(elsewhere / "secret.toml", file_);
  auto refused = write_client_config(file_, "x\n", true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("設定の書き込みに失敗: ")) << refused.error();
  EXPECT_EQ(read(elsewhere / "secret.toml"), "mine\n");
  EXPECT_FALSE(read_client_config(file_));

  // A link to a file in the same folder is written through, and stays a link.
  fs::remove(file_);
  write(dir_ / "real.toml", "old\n");
  // The relative target is resolved against the link's own folder. Putting a new file in place of
  // the link would make file_ a regular file, which the is_symlink check would catch.
  fs::create_symlink("real.toml", file_);
  ASSERT_TRUE(write_client_config(file_, "new\n", false));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(read(dir_ / "real.toml"), "new\n");
}

// A missing file is a success without text, while one that is there but cannot be used is an
// error. If the two were mixed up, a caller could take a damaged configuration for an absent one
// and start it afresh.
TEST_F(ConfigFileWrite, ReadingTellsMissingFromUnreadable) {
  auto missing = read_client_config(file_);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // The byte 0xFF does not occur in valid UTF-8, so this file cannot be read as text.
  write(file_, "\xff\xfe");
  auto not_text = read_client_config(file_);
  ASSERT_FALSE(not_text);
  EXPECT_TRUE(not_text.error().starts_with("既存の設定ファイルの読み込みに失敗: "));
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_FALSE(read_client_config(file_));
}

// An AI client's configuration replaced by a FIFO or a huge file is refused at
// once, reading and backing up alike, and the user's file stays as it was.
TEST_F(ConfigFileWrite, OddFilesInPlaceOfTheConfigurationAreRefusedAtOnce) {
  struct Case {
    const char* name;
    // Returns void because ASSERT macros need that. A failed assertion leaves the lambda alone,
    // not the test around it.
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"sparse file of 1 GiB",
       [](const fs::path& p) {
         std::ofstream(p).close();
         // Extends the file without writing data, so 1 << 30, or 1,073,741,824 bytes, takes up
         // hardly any disk space where sparse files are supported.
         fs::resize_file(p, std::uint64_t{1} << 30);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    c.make(file_);
    // Opening a FIFO for reading normally blocks until someone opens it for writing. The calls
    // therefore run on another thread with a limit on the wait, and the async policy keeps them
    // from being put off until get().
    auto done = std::async(std::launch::async, [&] {
      // The two arguments may be evaluated in either order, which is fine here because both calls
      // have to be refused.
      return std::pair(read_client_config(file_), write_client_config(file_, "x = 1\n", true));
    });
    orvane::testing::require_within(done, c.name);
    // From here to the end of the loop body, read is this result and hides the helper function of
    // the same name.
    const auto [read, backed_up] = done.get();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().starts_with("既存の設定ファイルの読み込みに失敗: ")) << read.error();
    // The write stops at its backup step, so the configuration is not replaced and no partial
    // backup is left.
    ASSERT_FALSE(backed_up);
    EXPECT_TRUE(backed_up.error().starts_with("バックアップの作成に失敗: ")) << backed_up.error();
    EXPECT_FALSE(fs::exists(dir_ / "config.toml.bak"));
  }
}

}  // namespace
}  // namespace orvane::commands::mcp
