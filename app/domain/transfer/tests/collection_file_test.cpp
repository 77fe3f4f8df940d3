// Collection files: the export tree's selection rules, the golden file read
// back by independent tools, and the reader's bounds on hostile files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/collection_export.h"
#include "domain_transfer/collection_file.h"
#include "domain_transfer/zip_archive.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;

// Returns the command's standard output as text. The exit status is not passed on, so callers
// merge the error stream into it and print the whole text when a check fails.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// A small catalogue in which each selection rule has its own case: nested folders with inherited
// colours, lists that cannot be exported, and members that no longer resolve.
class CollectionExport : public search::testing::CatalogueTest {
 protected:
  CollectionExport() {
    fs::create_directories(tmp.path() / "Sounds");
    add_library(1, (tmp.path() / "Sounds").string(), "雨");
    add_file(1, 10, "a/Heavy.wav");
    add_file(1, 11, "b/Light.wav");
    // Folders: 1 (red) > 2 (no colour) > 3 (no colour); 4 transparent > 5.
    core("INSERT INTO list_folders (id, uuid, name, parent_folder_id, color, sort_order, created_at) VALUES "
         "(1, 'f1', 'Top', NULL, '#ff0000', 0, 0), (2, NULL, 'Mid', 1, NULL, 0, 0), "
         "(3, 'f3', 'Low', 2, NULL, 0, 0), (4, 'f4', 'Clear', NULL, 'transparent', 1, 0), "
         "(5, 'f5', 'Under clear', 4, NULL, 0, 0)");
    // Only lists 1 and 2 can be exported. List 3 is a smart list and list 4 has archived_at set.
    // Rain sits in the innermost folder, Loose at the top level.
    core("INSERT INTO lists (id, uuid, kind, name, color, parent_folder_id, sort_order, sort_key, sort_direction, "
         "archived_at, created_at, updated_at, query) VALUES "
         "(1, 'c1', 'collection', 'Rain', NULL, 3, 0, 'name', 'asc', NULL, 0, 0, NULL), "
         "(2, 'c2', 'collection', 'Loose', '#00ff00', NULL, 1, NULL, NULL, NULL, 0, 0, NULL), "
         "(3, 'c3', 'smart', 'Smart', NULL, NULL, 2, NULL, NULL, NULL, 0, 0, '{}'), "
         "(4, 'c4', 'pin', 'Old pin', NULL, NULL, 3, NULL, NULL, 5, 0, 0, NULL)");
    // File 99 has no catalogue row and library 7 was never added, so those members cannot be
    // resolved. File 5 of library 7 is in both lists, which shows whether skipped files are
    // counted once or per list.
    core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES "
         "(1, 1, 11, 0, 0), (1, 1, 10, 1, 0), (1, 1, 99, 2, 0), (1, 7, 5, 3, 0), (2, 1, 10, 0, 0), (2, 7, 5, 1, 0)");
  }
  // Not created here: a successful export makes the folder itself, and the refusals check that it
  // is still missing.
  fs::path out = tmp.path() / "out";
};

TEST_F(CollectionExport, SelectionPlacesEachNodeOnceAndInheritsColours) {
  // Folder 3 and its parent 2 selected, grandparent 1 not: 2 is top level with
  // the grandparent's colour, 3 only inside it.
  auto built = build_export_tree(*db, {2, 3, 5, 42}, {1, 2, 3, 4, 99});
  ASSERT_TRUE(built) << built.error().display();
  const ColTree& t = built->tree;
  // Four folders are asked for and two stand at the top. Low goes inside Mid because its parent is
  // selected too, and id 42 does not exist.
  ASSERT_EQ(t.folders.size(), 2u);
  EXPECT_EQ(t.folders[0].name, "Mid");
  // Folder 2 has a NULL uuid in the catalogue, which becomes an empty string in the tree.
  EXPECT_EQ(t.folders[0].uuid, "");
  // The red belongs to folder 1, which is not exported. Mid has to carry it, or the colour would
  // be lost with the folder.
  EXPECT_EQ(t.folders[0].color, "#ff0000");
  ASSERT_EQ(t.folders[0].folders.size(), 1u);
  EXPECT_EQ(t.folders[0].folders[0].name, "Low");
  // Low also has no colour of its own, but its parent is in the file, so nothing is copied down to
  // it.
  EXPECT_EQ(t.folders[0].folders[0].color, std::nullopt);
  ASSERT_EQ(t.folders[0].folders[0].collections.size(), 1u);
  const auto& rain = t.folders[0].folders[0].collections[0];
  ASSERT_EQ(rain.items.size(), 2u);  // member order; vanished file and unknown library dropped
  EXPECT_EQ(rain.items[0].relative_path, "b/Light.wav");
  // The folder name is the last component of the library's root path and is kept apart from the
  // display name.
  EXPECT_EQ(rain.items[0].library_folder_name, "Sounds");
  EXPECT_EQ(rain.items[0].library_display_name, "雨");
  EXPECT_EQ(t.folders[1].name, "Under clear");
  EXPECT_EQ(t.folders[1].color, std::nullopt);  // "transparent" ancestor gives none
  ASSERT_EQ(t.collections.size(), 1u);           // smart, archived and unknown ids ignored
  EXPECT_EQ(t.collections[0].name, "Loose");
  // File 99 vanished (1), library 7 unknown: its one file counted once.
  EXPECT_EQ(built->skipped, 2u);
}

TEST_F(CollectionExport, GoldenFileReadsBack) {
  fs::path dest = out / "c.ovcol";
  // The destination folder does not exist yet and is made by the export. The clock is fixed so
  // that the manifest text can be compared in full.
  auto done = run_collection_export(*db, {1, 2, 3}, {1}, dest, nullptr, [] { return std::int64_t{1700000000}; });
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(done->folders, 3u);
  EXPECT_EQ(done->collections, 1u);
  EXPECT_EQ(done->items, 2u);
  EXPECT_EQ(done->bytes, fs::file_size(dest));
  // The vanished file 99 and file 5 of library 7, both members of Rain.
  EXPECT_EQ(done->skipped, 2u);
  std::vector<std::string> left;
  // The finished file must be alone in the folder, so a temporary file left beside it would show
  // up here.
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"c.ovcol"});

  std::string listing = run("zipinfo -v '" + dest.string() + "' 2>&1");
  EXPECT_NE(listing.find("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Unix file attributes (100644 octal):            -rw-r--r--"), std::string::npos);
  // The local headers are read from the raw bytes. Unlike the library bundle's entries these have
  // no extra field (xlen is 0). The date 0x21 is month 1 shifted left by 5 plus day 1, in 1980.
  std::ofstream(tmp.path() / "check.py") << R"PY(
import struct, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert [i.filename for i in z.infolist()] == ['manifest.json', 'collections.json']
raw = open(sys.argv[1], 'rb').read()
for i in z.infolist():
    off = i.header_offset
    flags, method, t, d = struct.unpack('<HHHH', raw[off+6:off+14])
    nlen, xlen = struct.unpack('<HH', raw[off+26:off+30])
    assert (method, t, d, xlen, flags & 6) == (8, 0, 0x21, 0, 0), (i.filename, method, t, d, xlen)
    assert i.external_attr >> 16 == 0o100644
print(z.read('manifest.json').decode())
print(z.read('collections.json').decode())
)PY";
  std::string checked = run("python3 '" + (tmp.path() / "check.py").string() + "' '" + dest.string() + "' 2>&1");
  // The script prints the manifest first. It is a flat object, so the first closing brace before a
  // line break ends it, and adding 2 keeps both of those characters in the comparison.
  EXPECT_EQ(checked.substr(0, checked.find("}\n") + 2),
            "{\n  \"schema_version\": 1,\n  \"exported_at\": 1700000000,\n  \"source_app_version\": \"0.7.4\",\n"
            "  \"folder_count\": 3,\n  \"collection_count\": 1,\n  \"item_count\": 2\n}\n")
      << checked;
  // Only the start of the tree is compared as text; the round trip below covers the rest.
  EXPECT_NE(checked.find("{\"folders\":[{\"uuid\":\"f1\",\"name\":\"Top\",\"color\":\"#ff0000\",\"sort_order\":0,"), std::string::npos)
      << checked;

  auto back = read_ovcol_file(dest);
  ASSERT_TRUE(back) << back.error().display();
  auto again = build_export_tree(*db, {1, 2, 3}, {1});
  // The file read back must equal a tree built afresh from the same selection, so a field lost in
  // writing or reading shows as a difference.
  EXPECT_EQ(*back, again->tree);
}

TEST_F(CollectionExport, Refusals) {
  std::ofstream(tmp.path() / "taken.ovcol") << "mine";
  EXPECT_EQ(run_collection_export(*db, {1}, {}, tmp.path() / "taken.ovcol", nullptr).error().display(),
            "出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。別の名前か別のフォルダを指定してください。");
  // A smart list, an archived one and an unknown id are all ignored, which leaves nothing to
  // write. That is refused in the same way as an empty selection.
  EXPECT_EQ(run_collection_export(*db, {}, {3, 4, 99}, out / "x.ovcol", nullptr).error().display(),
            "エクスポートするコレクションを選択してください。");
  EXPECT_EQ(run_collection_export(*db, {1}, {}, "rel.ovcol", nullptr).error().display(),
            "出力先は絶対パスで指定してください: rel.ovcol");
  EXPECT_EQ(run_collection_export(*db, {1}, {}, tmp.path() / "Sounds" / "x.ovcol", nullptr).error().display(),
            "ライブラリルート配下には出力できません。別のフォルダを選択してください。");
  // The cancel function is true from the first poll, and as the next check shows, the export stops
  // before it makes the destination folder.
  EXPECT_EQ(run_collection_export(*db, {1}, {}, out / "x.ovcol", [] { return true; }).error().display(), "キャンセルしました");
  EXPECT_FALSE(fs::exists(out));
}

// A name that is not valid UTF-8 fails the export instead of coming back
// changed; nothing is left but the folder made for it.
TEST_F(CollectionExport, ANameThatIsNotUtf8FailsTheWriting) {
  // The cast stores the blob's bytes as text without checking them. The last byte, FF, cannot
  // occur in UTF-8.
  core("UPDATE lists SET name = CAST(X'4C6F6F7365FF' AS TEXT) WHERE id = 2");
  auto done = run_collection_export(*db, {}, {2}, out / "x.ovcol", nullptr);
  ASSERT_FALSE(done);
  // rfind with position 0 tests for a prefix; the detail that follows the colon is left open.
  EXPECT_EQ(done.error().display().rfind("collections.json の生成に失敗しました: ", 0), 0u) << done.error().display();
  // is_empty throws for a missing path, so this also shows that the folder was made.
  EXPECT_TRUE(fs::is_empty(out));

  // The manifest has its own serializer, which must refuse bad bytes just as the tree's does.
  ColManifest manifest;
  manifest.source_app_version = "0.7\xFF";
  auto text = serialize_col_manifest(manifest);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().rfind("manifest の生成に失敗しました: ", 0), 0u) << text.error();
}

TEST(CollectionFileReader, NestingIsBoundedWhileParsing) {
  // 127 levels of arrays pass the parser, 128 do not; a million are refused
  // at once, without recursion.
  // The object and 126 arrays (the first is "folders"): 127 levels.
  auto parsed127 = parse_col_tree_for_tests("{\"folders\":" + std::string(126, '[') + std::string(126, ']') + "}");
  ASSERT_FALSE(parsed127);  // not folder records, but not refused for nesting
  EXPECT_EQ(parsed127.error().find("nesting"), std::string::npos) << parsed127.error();
  auto deep = parse_col_tree_for_tests("{\"folders\":" + std::string(127, '[') + std::string(127, ']') + "}");
  // The object and 127 arrays make 128 levels, one more than is allowed.
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().find("nesting deeper than 127"), std::string::npos) << deep.error();
  // None of these arrays is ever closed, so an error about nesting, and not about a broken end,
  // shows that the refusal comes while the brackets are still opening.
  auto million = parse_col_tree_for_tests(std::string(1'000'000, '['));
  ASSERT_FALSE(million);
  EXPECT_NE(million.error().find("nesting deeper than 127"), std::string::npos);
}

// Builds a straight line of nested folders: chain(3) is a folder in a folder in a folder. The
// innermost has no children.
ColFolder chain(int depth) {
  ColFolder f{"", "f", std::nullopt, 0, {}, {}};
  if (depth > 1) f.folders.push_back(chain(depth - 1));
  return f;
}

TEST(CollectionFileReader, TreeLimitsAtTheirBounds) {
  // The top-level folder counts as level 1, so chain(64) lies exactly on the limit and chain(65)
  // one past it.
  ColTree deep64{{chain(64)}, {}};
  EXPECT_TRUE(check_col_tree_limits(deep64));
  ColTree deep65{{chain(65)}, {}};
  EXPECT_EQ(check_col_tree_limits(deep65).error().display(),
            "コレクションの階層が深すぎます (上限 64)。壊れた .ovcol の可能性があります。");

  ColTree nodes;
  nodes.collections.assign(100'000, ColCollection{"u", "c", std::nullopt, 0, std::nullopt, std::nullopt, {}});
  EXPECT_TRUE(check_col_tree_limits(nodes));
  // Folders and collections share one count: 100000 collections are accepted, and this single
  // folder makes 100001.
  nodes.folders.push_back(ColFolder{"", "f", std::nullopt, 0, {}, {}});
  EXPECT_EQ(check_col_tree_limits(nodes).error().display(), "この .ovcol のコレクション / フォルダ数が多すぎます (上限 100000 件)。");

  // The member bound, scaled down: the same walk with a limit of 3.
  ColTree members;
  members.collections.push_back(ColCollection{"u", "c", std::nullopt, 0, std::nullopt, std::nullopt, {}});
  members.collections[0].items.resize(3);
  // The limits are given in the order depth, nodes, members.
  EXPECT_TRUE(check_col_tree_limits(members, {64, 100'000, 3}));
  members.collections[0].items.resize(4);
  // The text names the limit that was passed in, not the built-in constant.
  EXPECT_EQ(check_col_tree_limits(members, {64, 100'000, 3}).error().display(),
            "この .ovcol のメンバー数が多すぎます (上限 3 件)。");
  // Pins the real bound, which the scaled-down walk above does not exercise.
  EXPECT_EQ(kMaxColMembers, 2'000'000u);
}

std::string repeated(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// For 3 this gives "k0":0,"k1":0,"k2":0. The keys differ so that the check for duplicates does not
// fire first. The letters of 200000 such keys come to about 1.3 million bytes, so the reader's
// limit of 8388608 is reached only because more than the letters is charged for each key.
std::string numbered_keys(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return out;
}

// The reader applies the limits as records open, before the rest of the file
// is read, and with the same texts as the walk over a finished tree.
TEST(CollectionFileReader, LimitsAreRefusedAsTheFileIsRead) {
  // Left open after the items bracket, so that a case can add members, close the record with "]}",
  // or break off in the middle.
  const std::string collection = R"({"uuid":"u","name":"n","sort_order":0,"items":[)";
  const std::string item = R"({"position":0,"file_name":"a.wav","size_bytes":1})";
  // Nests the given number of folder records around an empty list. The tail closes the outer
  // object, or leaves that to the case.
  auto folders = [](int depth, const std::string& tail) {
    std::string json = "{\"folders\":";
    for (int d = 0; d < depth; ++d) json += R"([{"uuid":"","name":"f","sort_order":0,"folders":)";
    json += "[]";
    for (int d = 0; d < depth; ++d) json += "}]";
    return json + tail;
  };
  struct Case {
    const char* what;
    std::string json;
    ColTreeLimits limits;
    std::string error;  // empty: read
  };
  // Limits written as {} are the defaults. The long stretch is 25000 times three characters, 75000
  // in all and past 65536, without any string or number in it. The two long texts lie exactly on
  // 1048576 bytes and one byte over. The cases that break off would give a syntax error if the
  // limits were applied only after parsing.
  const Case cases[] = {
      {"64 folders", folders(64, "}"), {}, ""},
      {"65 folders", folders(65, "}"), {}, "コレクションの階層が深すぎます (上限 64)。壊れた .ovcol の可能性があります。"},
      // The file breaks off after the third member: the limit is met first.
      {"members", "{\"collections\":[" + collection + item + "," + item + "," + item, {64, 100'000, 2},
       "この .ovcol のメンバー数が多すぎます (上限 2 件)。"},
      {"nodes", "{\"collections\":[" + collection + "]}," + collection + "]},", {64, 1, 100},
       "この .ovcol のコレクション / フォルダ数が多すぎます (上限 1 件)。"},
      {"fields nobody keeps are passed over",
       R"({"x":{"y":[1,2,{"z":null}]},"collections":[["u","n",null,0,null,null,[]]]})", {}, ""},
      {"an extra positional value", R"({"collections":[["u","n",null,0,null,null,[],"x","y"]]})", {},
       "too many values for ColCollection"},
      {"a list where a text belongs", R"({"collections":[{"uuid":[1],"name":"n","sort_order":0}]})", {},
       "invalid type for `uuid`: invalid type: array, expected a string"},
      {"an object where a list belongs", R"({"collections":[{"uuid":"u","name":"n","sort_order":0,"items":{}}]})",
       {}, "invalid type for `items`: expected an array"},
      {"a text where a record belongs", R"({"folders":["f"]})", {}, "invalid type: expected ColFolder"},
      {"a key twice inside a field nobody keeps", R"({"x":{"a":1,"a":2}})", {}, "duplicate key \"a\""},
      {"a long stretch without a value", "{\"x\":[" + repeated("[],", 25'000) + "[]]}", {},
       "more than 65536 characters without a string or number"},
      {"a text of 1 MiB", "{\"x\":\"" + std::string(1u << 20, 'a') + "\"}", {}, ""},
      {"a longer text", "{\"x\":\"" + std::string((1u << 20) + 1, 'a') + "\"}", {},
       "a text longer than 1048576 bytes"},
      {"endless distinct keys", "{\"x\":{" + numbered_keys(200'000) + "}}", {},
       "more than 8388608 bytes of keys in the objects open at once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tree = parse_col_tree_for_tests(c.json, c.limits);
    if (c.error.empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // tree that was read.
      EXPECT_TRUE(tree) << tree.error();
    } else {
      ASSERT_FALSE(tree);
      EXPECT_EQ(tree.error(), c.error);
    }
  }
  // Three levels are opened again to show that nested records end up inside their parents and are
  // not merely counted.
  auto nested = parse_col_tree_for_tests(folders(3, "}"));
  ASSERT_TRUE(nested) << nested.error();
  ASSERT_EQ(nested->folders.size(), 1u);
  EXPECT_EQ(nested->folders[0].folders[0].folders.size(), 1u);
}

TEST(CollectionFileReader, StoredEntriesReadOtherMethodsRefused) {
  orvane::testing::TempDir tmp;
  // The entries are written with the tree before the manifest, the reverse of an exported file, so
  // the reader must find them by name. The crc file swaps one letter without changing the length:
  // offsets stay valid and only the check sum is wrong.
  std::ofstream(tmp.path() / "make.py") << R"PY(
import sys, zipfile
m = b'{"schema_version":1,"exported_at":0,"source_app_version":"x","folder_count":0,"collection_count":0,"item_count":0}'
for name, method in (('stored.ovcol', zipfile.ZIP_STORED), ('bzip.ovcol', zipfile.ZIP_BZIP2)):
    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', method) as z:
        z.writestr('collections.json', b'{}')
        z.writestr('manifest.json', m)
# A stored tree changed after its check sum was taken.
with zipfile.ZipFile(sys.argv[1] + '/crc.ovcol', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('collections.json', b'{"folders":[]}')
    z.writestr('manifest.json', m)
raw = open(sys.argv[1] + '/crc.ovcol', 'rb').read().replace(b'{"folders":[]}', b'{"folderz":[]}')
open(sys.argv[1] + '/crc.ovcol', 'wb').write(raw)
)PY";
  // A failure of the script stops the test here; otherwise the refusals below could come from
  // files that were never made.
  ASSERT_EQ(std::system(("python3 '" + (tmp.path() / "make.py").string() + "' '" + tmp.path().string() + "'").c_str()), 0);
  EXPECT_TRUE(read_ovcol_file(tmp.path() / "stored.ovcol"));
  auto bzip = read_ovcol_file(tmp.path() / "bzip.ovcol");
  ASSERT_FALSE(bzip);
  EXPECT_EQ(bzip.error().display().rfind("zip error: ", 0), 0u);
  auto crc = read_ovcol_file(tmp.path() / "crc.ovcol");
  ASSERT_FALSE(crc);
  // The changed key alone would pass as a field nobody keeps, so it is the check sum that refuses
  // this file.
  EXPECT_EQ(crc.error().display(), "collections.json を読み取れません。壊れた .ovcol の可能性があります。(io error: CRC error)");
}

// An entry stored as a symbolic link holds the link's text, not a file: it
// is no readable entry of its name.
TEST(CollectionFileReader, SymbolicLinkEntriesAreNotRead) {
  orvane::testing::TempDir tmp;
  // The upper 16 bits of external_attr hold the Unix mode, and 0o120777 marks a symbolic link;
  // create_system 3 says that the mode is to be read as a Unix one. Each archive links one entry
  // and leaves the other ordinary.
  std::ofstream(tmp.path() / "make.py") << R"PY(
import sys, zipfile
m = b'{"schema_version":1,"exported_at":0,"source_app_version":"x","folder_count":0,"collection_count":0,"item_count":0}'
for name, linked in (('tree.ovcol', 'collections.json'), ('manifest.ovcol', 'manifest.json')):
    with zipfile.ZipFile(sys.argv[1] + '/' + name, 'w', zipfile.ZIP_DEFLATED) as z:
        for entry, body in (('manifest.json', m), ('collections.json', b'{}')):
            info = zipfile.ZipInfo(entry)
            if entry == linked:
                info.create_system = 3
                info.external_attr = 0o120777 << 16
                body = b'/etc/' + entry.encode()
            z.writestr(info, body)
)PY";
  ASSERT_EQ(std::system(("python3 '" + (tmp.path() / "make.py").string() + "' '" + tmp.path().string() + "'").c_str()), 0);
  // Each archive must report its linked entry as missing, although an entry of that name is in the
  // directory.
  const std::pair<const char*, const char*> cases[] = {
      {"tree.ovcol", "collections.json が見つかりません。.ovcol ファイルではない可能性があります。"},
      {"manifest.ovcol", "manifest.json が見つかりません。.ovcol ファイルではない可能性があります。"},
  };
  for (const auto& [file, text] : cases) {
    auto read = read_ovcol_file(tmp.path() / file);
    ASSERT_FALSE(read) << file;
    EXPECT_EQ(read.error().display(), text);
  }
}

TEST(CollectionFileReader, RecordsInBothFormsAndStrictKeys) {
  // Records may also be written as arrays, with the fields taken by position: the fourth value is
  // sort_order and the seventh the members. The member stops after three values, so the fields
  // behind them are optional.
  auto arrays = parse_col_tree_for_tests(R"({"collections":[["u","n",null,5,null,null,[[1,"a.wav",10]]]]})");
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(arrays->collections[0].sort_order, 5);
  EXPECT_EQ(arrays->collections[0].items[0].file_name, "a.wav");
  // Both lists may be absent; this reads as an empty tree.
  EXPECT_TRUE(parse_col_tree_for_tests("{}"));
  // A repeated key is an error, so neither of the two lists silently wins.
  EXPECT_FALSE(parse_col_tree_for_tests(R"({"collections":[{"uuid":"u","name":"n","sort_order":0,"items":[],"items":[]}]})"));
  // sort_order is required and gets no default.
  EXPECT_FALSE(parse_col_tree_for_tests(R"({"collections":[{"uuid":"u","name":"n"}]})"));
  // A fraction is refused, not rounded.
  EXPECT_FALSE(parse_col_tree_for_tests(R"({"collections":[{"uuid":"u","name":"n","sort_order":1.5}]})"));
  // null is accepted for an optional field such as the colour, but not for the uuid.
  EXPECT_FALSE(parse_col_tree_for_tests(R"({"collections":[{"uuid":null,"name":"n","sort_order":1}]})"));
  EXPECT_FALSE(parse_col_tree_for_tests(R"({} x)"));
}

}  // namespace
}  // namespace orvane::domain::transfer
