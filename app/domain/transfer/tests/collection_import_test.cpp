// Collection-file import on a real catalogue: the tree written under a target
// with free names, the overwrite rules, the bounds of a hostile file, the
// selection and cancel points, and that a failure at the very last insert
// leaves core.db exactly as it was.
#include "domain_transfer/collection_import.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>

#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/collection_export.h"
#include "domain_transfer/zip_archive.h"
#include "test_support/name_spellings.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;
using search::testing::LogCapture;

// Reads the command's standard output in chunks of up to 4096 bytes until fread returns 0. The
// buffer has no terminating zero, so each chunk is appended with the length fread gave.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// The tests pass only a name, so an item carries no path and the default size of 100 bytes, the
// same size the over-limit test writes into its file rows.
ColItem member(std::string name, std::optional<std::string> path = std::nullopt,
               std::int64_t size = 100) {
  ColItem i;
  i.file_name = std::move(name);
  i.size_bytes = size;
  i.relative_path = std::move(path);
  return i;
}

// The sort key and direction are not parameters. A test that needs them sets them on the returned
// value, as the first import test does for "Kick".
ColCollection collection(std::string uuid, std::string name, std::vector<ColItem> items,
                         std::optional<std::string> color = std::nullopt) {
  ColCollection c;
  c.uuid = std::move(uuid);
  c.name = std::move(name);
  c.items = std::move(items);
  c.color = std::move(color);
  return c;
}

// The colour comes last here so that callers can omit it, while the aggregate below is filled by
// position and must follow the field order of ColFolder. Calls are nested, so a tree literal reads
// from the outer folder inwards.
ColFolder folder(std::string uuid, std::string name, std::vector<ColFolder> folders,
                 std::vector<ColCollection> collections,
                 std::optional<std::string> color = std::nullopt) {
  return ColFolder{std::move(uuid),    std::move(name),       std::move(color), 0,
                   std::move(folders), std::move(collections)};
}

// Gives each test a catalogue with one library, id 1, holding files 10 (Kick), 11 (Snare) and 12
// (Hat). The expected strings spell these ids out, so changing one here breaks the comparisons in
// most tests below. The usual path is: build a ColTree, write() it to a real archive, import() it,
// then compare the tables through folders() and lists().
class CollectionImport : public search::testing::CatalogueTest {
 protected:
  CollectionImport() {
    fs::create_directories(tmp.path() / "Sounds");
    add_library(1, (tmp.path() / "Sounds").string(), "Rain");
    add_file(1, 10, "a/Kick.wav");
    add_file(1, 11, "b/Snare.wav");
    add_file(1, 12, "c/Hat.wav");
  }

  // Packs the tree the way the importer expects to find it, as a ZIP with a manifest.json and a
  // collections.json entry, so a test goes through the file reader too. The check is EXPECT
  // because ASSERT needs a function that returns void.
  fs::path write(const ColTree& tree, const std::string& name = "in.ovcol") {
    fs::path path = tmp.path() / name;
    // Some tests write the same name twice, for example nodes.ovcol, so an earlier archive is
    // removed first. A file that does not exist is no error for fs::remove.
    fs::remove(path);
    ColManifest manifest;
    std::vector<ZipEntryInput> entries{
        {"manifest.json", *serialize_col_manifest(manifest), std::nullopt},
        {"collections.json", *serialize_col_tree(tree), std::nullopt}};
    std::uint64_t processed = 0;
    EXPECT_TRUE(write_zip_archive(path, entries, false, processed, nullptr, nullptr));
    return path;
  }

  // An absent selection imports the whole file, while an empty vector selects nothing; the two
  // must not be merged. A null cancel function means the import is never cancelled.
  Result<CollectionImportCounts, LibraryIoError> import(
      const fs::path& path, CollectionImportOptions options = {},
      std::optional<std::vector<std::string>> selected = std::nullopt,
      std::function<bool()> cancel = nullptr) {
    CollectionImportEnv env;
    env.db = db.get();
    env.cancel = std::move(cancel);
    // The fixed clock marks what the import wrote. Seeded rows carry time 0, so 777 in created_at
    // or updated_at shows that the row was created or rewritten by the run under test.
    env.now_secs = [] { return std::int64_t{777}; };
    CollectionImportRequest request;
    request.ovcol = path;
    request.options = options;
    request.selected_uuids = std::move(selected);
    return run_collection_import(env, request);
  }

  // Every row of the collection tree, in id order.
  std::vector<std::string> rows(const std::string& sql) {
    // Turns each result row into one string, with columns joined by "|" and NULL shown as "-". A
    // root folder (1, 'Drums', 0, NULL, 0, 0) becomes "1|Drums|0|-|0|0". A statement that fails to
    // prepare throws, which fails the test with the SQLite message.
    std::vector<std::string> out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare(sql);
      if (!st) throw std::runtime_error(st.error().display());
      while (*st->step()) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st->raw()); ++i) {
          const unsigned char* v = sqlite3_column_text(st->raw(), i);
          // The separator goes in front of every column but the first. The inner parentheses make
          // the right operand a std::string, without which two plain character pointers would be
          // added.
          row += (i ? "|" : "") +
                 (v ? std::string(reinterpret_cast<const char*>(v)) : std::string("-"));
        }
        out.push_back(row);
      }
    });
    return out;
  }
  // Columns are id, name, parent, colour, sort order and creation time. A root folder's NULL
  // parent is shown as 0, which leaves "-" in the colour column for a folder without one.
  std::vector<std::string> folders() {
    return rows(
        "SELECT id, name, COALESCE(parent_folder_id, 0), color, sort_order, created_at FROM "
        "list_folders ORDER BY id");
  }
  // Columns are id, name, parent, colour, sort order, sort key, sort direction, update time and
  // members. Members read library:file@position, so "1:10@0,1:12@1" is Kick followed by Hat. A
  // list without members gives NULL there and so "-". The inner SELECT sorts by position before
  // the values are joined.
  std::vector<std::string> lists() {
    return rows(
        "SELECT id, name, COALESCE(parent_folder_id, 0), color, sort_order, sort_key, "
        "sort_direction, updated_at, "
        "(SELECT group_concat(library_id || ':' || file_id || '@' || position, ',') FROM (SELECT * "
        "FROM list_items "
        "WHERE list_id = lists.id ORDER BY position)) FROM lists WHERE kind IN ('collection', "
        "'smart') ORDER BY id");
  }
  // Takes the whole database as SQL text, schema included, through the sqlite3 command line tool.
  // Comparing two dumps therefore also covers tables that folders() and lists() do not query. The
  // path is quoted for the shell.
  std::string dump() {
    return run("sqlite3 '" + (tmp.path() / "db_v5" / "core.db").string() + "' .dump");
  }
};

TEST_F(CollectionImport, TreeIsWrittenUnderFreeNamesAndSkippedFoldersAreNotCreated) {
  // The seeded collection is "kick" in lower case at the root, while the file's "Kick" goes into a
  // folder. It is still expected as "Kick (1)", so the clash ignores case and is not limited to
  // siblings.
  core(
      "INSERT INTO list_folders (id, uuid, name, created_at, sort_order) VALUES (1, 'old', "
      "'Drums', 0, 0);"
      "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, sort_order) "
      "VALUES (1, 'k', 'collection', 'kick', 0, 0, 0)");
  // "Kick.wav" and "KICK.WAV" both match file 10, so the three members give two rows, and Hat
  // takes position 1 rather than 2.
  ColCollection kick = collection(
      "c-kick", "Kick", {member("Kick.wav"), member("KICK.WAV"), member("Hat.wav")}, "#f00");
  kick.sort_key = "name";
  kick.sort_direction = "asc";
  ColTree tree;
  // None of x.wav, missing.wav and nope.wav is in the library, so "Empty" has no importable
  // collection at any depth and is dropped together with "Deeper". "Drums" stays because "Kick"
  // has matches.
  tree.folders.push_back(folder(
      "f-drums", "Drums",
      {folder("f-empty", "Empty",
              {folder("f-deeper", "Deeper", {}, {collection("c-g2", "G2", {member("x.wav")})})},
              {collection("c-ghost", "Ghost", {member("missing.wav"), member("nope.wav")})})},
      {kick}, "#0f0"));
  tree.collections.push_back(collection("c-loose", "Loose", {member("Snare.wav")}));

  CollectionImportOptions options;
  // With this set the colours come from the file, so the new folder gets #0f0 and the collection
  // #f00.
  options.inherit_colors = true;
  auto counts = import(write(tree), options);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(folders(), (std::vector<std::string>{"1|Drums|0|-|0|0", "2|Drums (1)|0|#0f0|1|777"}))
      << "a folder whose collections match nothing is not created, nor anything below it";
  EXPECT_EQ(lists(), (std::vector<std::string>{"1|kick|0|-|0|-|-|0|-",
                                               "2|Kick (1)|2|#f00|0|name|asc|777|1:10@0,1:12@1",
                                               "3|Loose|0|-|1|-|-|777|1:11@0"}))
      << "one member per file, positions without gaps, appended after the existing children";
  // The total counts members as the file lists them: Kick 3, Ghost 2, G2 1 and Loose 1, which is
  // 7. Written are 3: Kick and Hat in one collection, Snare in the other. Ghost and G2 are the
  // skipped ones, and the renamed two are the folder "Drums" and the collection "Kick".
  CollectionImportCounts expected;
  expected.folder_count = 1;
  expected.collection_count = 2;
  expected.item_count = 3;
  expected.total_item_count = 3 + 2 + 1 + 1;
  expected.skipped_collection_count = 2;
  expected.renamed_count = 2;
  EXPECT_EQ(*counts, expected);
  EXPECT_EQ(rows("SELECT count(*) FROM list_folders WHERE uuid IN ('f-drums', 'f-empty')").front(),
            "0")
      << "the file's uuids are not reused";

  // Drums (1) next to Drums and Drums (1): the number is stripped, Drums (2).
  ColTree again;
  again.folders.push_back(
      folder("f", "Drums (1)", {}, {collection("c", "Other", {member("Hat.wav")})}));
  ASSERT_TRUE(import(write(again)));
  EXPECT_EQ(folders().back(), "3|Drums (2)|0|-|2|777");
}

// A collection or folder of the file whose name the tree has in another
// writing of it (the case of a letter outside A-Z, a decomposed accent, ß and
// SS) is imported under a numbered name, as any clash is, never refused.
TEST_F(CollectionImport, ANameTheTreeHasInAnyWritingIsNumbered) {
  // The running number keeps uuids, row ids and sort orders of the spelling pairs apart, so that
  // the names are all that clash.
  int id = 1;
  ColTree tree;
  for (const auto& p : orvane::testing::kSameNameSpellings) {
    const std::string n = std::to_string(id++);
    core("INSERT INTO list_folders (id, uuid, name, created_at, sort_order) VALUES (" + n + ", 'old" + n + "', '" +
         p.taken + "', 0, " + n + ");"
         "INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, sort_order) VALUES (" + n + ", 'k" + n +
         "', 'collection', '" + p.taken + "', 0, 0, " + n + ")");
    // The inner collection has a member that matches. Without it the folder would be skipped as
    // empty and its name would never be put to the test.
    tree.folders.push_back(folder("f" + n, p.other, {}, {collection("in" + n, "In " + n, {member("Hat.wav")})}));
    tree.collections.push_back(collection("c" + n, p.other, {member("Kick.wav")}));
  }
  auto counts = import(write(tree));
  ASSERT_TRUE(counts) << counts.error().display();
  for (const auto& p : orvane::testing::kSameNameSpellings) {
    SCOPED_TRACE(p.other);
    // The numbered name is built from the file's own spelling, not from the one already in the
    // tree, and each must appear exactly once among the folders and once among the lists.
    const std::string numbered = std::string(p.other) + " (1)";
    EXPECT_EQ(rows("SELECT COUNT(*) FROM list_folders WHERE name = '" + numbered + "'").front(), "1");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM lists WHERE name = '" + numbered + "'").front(), "1");
  }
}

TEST_F(CollectionImport, AFileIdBeyond32BitsIsMatchedWhole) {
  // Row ids use 64 bits; cut to 32, 2^32 + 10 would be the kick.
  add_file(1, 4294967306LL, "d/Crash.wav");
  ColTree tree;
  // Both files are in the same collection on purpose. If the ids were cut to 32 bits, both members
  // would point at file 10 and could not give two distinct rows.
  tree.collections.push_back(collection("c-hits", "Hits", {member("Crash.wav"), member("Kick.wav")}));
  auto counts = import(write(tree));
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->item_count, 2u);
  EXPECT_EQ(lists(), (std::vector<std::string>{"1|Hits|0|-|0|-|-|777|1:4294967306@0,1:10@1"}));
}

// Overwrite reuses a same-name sibling folder and replaces the members of a
// same-name plain collection once; smart and locked namesakes stay as they are.
TEST_F(CollectionImport, OverwriteRules) {
  // Four namesakes are seeded, all differing from the file's spelling in case alone: the folder
  // "drums", the plain collection "kick" holding Snare, the smart list "Rule" and the locked
  // collection "Kept".
  core(
      "INSERT INTO list_folders (id, uuid, name, color, created_at, sort_order) VALUES (1, 'd', "
      "'drums', '#111', 0, 0);"
      "INSERT INTO lists (id, uuid, kind, name, parent_folder_id, color, created_at, updated_at, "
      "sort_order) VALUES "
      "(1, 'k', 'collection', 'kick', 1, '#222', 0, 0, 0);"
      "INSERT INTO lists (id, uuid, kind, name, query, parent_folder_id, created_at, updated_at, "
      "sort_order) VALUES "
      "(2, 's', 'smart', 'Rule', '{}', 1, 0, 0, 1);"
      "INSERT INTO lists (id, uuid, kind, name, locked, parent_folder_id, created_at, updated_at, "
      "sort_order) VALUES "
      "(3, 'l', 'collection', 'Kept', 1, 1, 0, 0, 2);"
      "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1, 1, 11, "
      "0, 0), (3, 1, 11, 0, 0)");
  ColTree tree;
  // Each collection takes a different branch: c1 replaces "kick", c2 meets the smart list, c3
  // meets the locked one, and c4 is a second "kick" after c1 has already used the existing one.
  tree.folders.push_back(folder("f", "Drums", {},
                                {collection("c1", "Kick", {member("Kick.wav")}),
                                 collection("c2", "rule", {member("Kick.wav")}),
                                 collection("c3", "KEPT", {member("Kick.wav")}),
                                 collection("c4", "kick", {member("Hat.wav")})}));
  const fs::path file = write(tree);

  // The file gives neither the folder nor the collection a colour. Without inheriting, the seeded
  // #111 and #222 must survive; with it, both become NULL, which the row strings show as "-".
  struct Case {
    bool inherit;
    const char* folder_color;
    const char* kick_color;
  };
  for (const Case& c : {Case{false, "#111", "#222"}, Case{true, "-", "-"}}) {
    SCOPED_TRACE(c.inherit ? "inherit colours" : "own colours");
    // Puts the seeded state back, because both passes share one catalogue. Lists above id 3 come
    // from the earlier pass, so their items and then the lists themselves are deleted, and list 1
    // gets Snare back as its one member. "Rule" and "Kept" need no reset, as the import must not
    // have touched them.
    core(
        "UPDATE list_folders SET color = '#111'; UPDATE lists SET color = '#222' WHERE id = 1; "
        "DELETE FROM list_items WHERE list_id = 1 OR list_id > 3; DELETE FROM lists WHERE id > 3; "
        "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1, 1, "
        "11, 0, 0)");
    CollectionImportOptions options;
    options.overwrite = true;
    options.inherit_colors = c.inherit;
    auto counts = import(file, options);
    ASSERT_TRUE(counts) << counts.error().display();
    EXPECT_EQ(folders(),
              (std::vector<std::string>{std::string("1|drums|0|") + c.folder_color + "|0|0"}))
        << "the folder is reused, not created; a colourless file folder clears the colour";
    const auto all = lists();
    ASSERT_EQ(all.size(), 4u);
    // Snare (11) is replaced by Kick (10) and the update time moves to 777, while the id, the
    // lower-case name, the parent and the sort order are those of the seeded row.
    EXPECT_EQ(all[0], std::string("1|kick|1|") + c.kick_color + "|0|-|-|777|1:10@0")
        << "name, place and lock stay";
    EXPECT_EQ(all[1], "2|Rule|1|-|1|-|-|0|-");
    EXPECT_EQ(all[2], "3|Kept|1|-|2|-|-|0|1:11@0");
    // The comparison starts at the first "|" and so leaves out the id, since this row is created
    // anew in each pass.
    EXPECT_EQ(all[3].substr(all[3].find('|')), "|kick (1)|1|-|3|-|-|777|1:12@0")
        << "a second namesake in one import becomes a new collection";
    // Two of the four members are written, Kick into "kick" and Hat into "kick (1)". The two
    // skipped collections are counted again by reason, one locked and one of another kind.
    // folder_count stays at its default, because a reused folder counts as overwritten and not as
    // new.
    CollectionImportCounts expected;
    expected.collection_count = 1;
    expected.item_count = 2;
    expected.total_item_count = 4;
    expected.skipped_collection_count = 2;
    expected.renamed_count = 1;
    expected.overwritten_folder_count = 1;
    expected.overwritten_collection_count = 1;
    expected.skipped_locked_count = 1;
    expected.skipped_kind_count = 1;
    EXPECT_EQ(*counts, expected);
  }
}

// Namesakes within one file under overwrite: each is kept, the later ones
// under free names; none replaces a collection the same import wrote.
TEST_F(CollectionImport, OverwriteNeverReplacesWhatTheSameImportWrote) {
  // The catalogue starts without lists, so every clash here arises inside the import itself. The
  // three names are equal apart from case, hence the numbers run on through "kick (1)" and "KICK
  // (2)" while each keeps its own spelling.
  ColTree tree;
  tree.collections = {collection("a", "Kick", {member("Kick.wav")}),
                      collection("b", "kick", {member("Hat.wav")}),
                      collection("c", "KICK", {member("Snare.wav")})};
  CollectionImportOptions options;
  options.overwrite = true;
  auto counts = import(write(tree), options);
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(lists(), (std::vector<std::string>{"1|Kick|0|-|0|-|-|777|1:10@0",
                                               "2|kick (1)|0|-|1|-|-|777|1:12@0",
                                               "3|KICK (2)|0|-|2|-|-|777|1:11@0"}));
  EXPECT_EQ(counts->collection_count, 3u);
  EXPECT_EQ(counts->overwritten_collection_count, 0u);
  EXPECT_EQ(counts->renamed_count, 2u);
}

TEST_F(CollectionImport, OverLimitIsListedAtTheTopAndSilentInsideASkippedFolder) {
  // Makes one member more than a collection may hold, named n0.wav to n20000.wav. All names
  // differ, so each matches a file of its own and the limit is really reached.
  std::vector<ColItem> many;
  for (int i = 0; i < 20001; ++i) {
    const std::string name = "n" + std::to_string(i) + ".wav";
    many.push_back(member(name));
  }
  // The rows are inserted in one transaction, which spares a commit for each of the 20,001 files.
  // Ids start at 100 to stay clear of files 10 to 12 from the fixture.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 20001; ++i) {
    sql +=
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
        "scanned_at) VALUES (" +
        std::to_string(100 + i) + ", 'n/n" + std::to_string(i) + ".wav', 'n" + std::to_string(i) +
        ".wav', 'wav', 100, 0, 0);";
  }
  lib(1, sql + "COMMIT;");
  ColTree tree;
  // The same members are used twice, once inside a folder and once at the top. The folder has
  // nothing else to import, so it is not created at all.
  tree.folders.push_back(folder("f", "Only big", {}, {collection("big-in", "Big inside", many)}));
  tree.collections.push_back(collection("big", "Big", many));
  tree.collections.push_back(collection("ok", "Fine", {member("Kick.wav")}));
  auto counts = import(write(tree));
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_TRUE(folders().empty());
  // Only "Big" is reported by name with its size, yet both oversized collections count as skipped.
  // The total still includes their members: 2 * 20001 + 1 = 40003.
  EXPECT_EQ(counts->over_limit, (std::vector<collections::OverLimit>{{"Big", 20001}}));
  EXPECT_EQ(counts->skipped_collection_count, 2u);
  EXPECT_EQ(counts->total_item_count, 2 * 20001u + 1);

  // 20,000 distinct files are within the limit.
  ColTree fits;
  // Dropping the last member leaves n0 to n19999, which is exactly the limit.
  many.pop_back();
  fits.collections.push_back(collection("fits", "Fits", many));
  auto fitted = import(write(fits, "fits.ovcol"));
  ASSERT_TRUE(fitted) << fitted.error().display();
  EXPECT_EQ(fitted->item_count, 20000u);
}

TEST_F(CollectionImport, RefusalsWriteNothing) {
  ColTree tree;
  tree.folders.push_back(folder("f", "F", {}, {collection("c", "C", {member("Kick.wav")})}));
  const fs::path file = write(tree);
  // One dump is taken before the refusals and compared once at the end, so every import in between
  // has to leave core.db as it is.
  const std::string before = dump();

  // No folder has been created in this catalogue, so id 99 cannot exist.
  CollectionImportOptions missing_target;
  missing_target.target_folder_id = 99;
  EXPECT_EQ(import(file, missing_target).error().display(), "取り込み先のフォルダが見つかりません");

  // Cancel points 1 to 3: asked before the selection, after the index, after the preview.
  for (int stop_at = 1; stop_at <= 3; ++stop_at) {
    int asked = 0;
    // The callback answers true at the stop_at-th question and false before it, so each pass gets
    // through the earlier cancel points and is stopped at a later one.
    auto cancelled = import(file, {}, std::nullopt, [&] { return ++asked == stop_at; });
    EXPECT_EQ(cancelled.error().display(), "キャンセルしました") << stop_at;
  }

  // Folders without collections do not count as something to import. Together with a collection
  // that has no match they lead to an error, not to a success with zero counts.
  ColTree unmatched;
  unmatched.folders.push_back(folder("f", "Folders only", {folder("g", "G", {}, {})}, {}));
  unmatched.collections.push_back(collection("c", "None", {member("missing.wav")}));
  EXPECT_EQ(
      import(write(unmatched, "none.ovcol")).error().display(),
      "取り込めるコレクションがありません。ライブラリに一致するファイルが見つかりませんでした。");

  // Names must be UTF-8: a stray byte refuses the file.
  const fs::path bad = tmp.path() / "bad-utf8.ovcol";
  // The archive is put together by hand so that the raw byte reaches the reader. 0xFF never occurs
  // in valid UTF-8, and the escape ends there because the following "i" is not a hex digit.
  std::vector<ZipEntryInput> entries{
      {"manifest.json", *serialize_col_manifest({}), std::nullopt},
      {"collections.json",
       "{\"collections\":[[\"u\",\"K\xFFick\",null,0,null,null,[[0,\"Kick.wav\",100]]]]}",
       std::nullopt}};
  std::uint64_t processed = 0;
  ASSERT_TRUE(write_zip_archive(bad, entries, false, processed, nullptr, nullptr));
  const std::string refused = import(bad).error().display();
  // rfind with start position 0 tests for a prefix. What follows it must mention UTF-8, but its
  // full wording is left open.
  EXPECT_EQ(refused.rfind("collections.json の解析に失敗しました: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("UTF-8"), std::string::npos) << refused;

  // An empty selection of a file that does have matches is a success with all counts at their
  // defaults, unlike the unmatched file above, which is an error.
  auto nothing_selected = import(file, {}, std::vector<std::string>{});
  ASSERT_TRUE(nothing_selected);
  EXPECT_EQ(*nothing_selected, CollectionImportCounts{});
  EXPECT_EQ(import(tmp.path() / "absent.ovcol").error().display(),
            "io error: No such file or directory");
  EXPECT_EQ(dump(), before);
}

// The reader's bounds hold for the whole file through the import, whatever
// the selection names. Folder depth: the tree limit (64, checked at its bounds
// with the reader's tests) sits behind the JSON nesting limit of 127, which a
// file written in object form reaches first: a collection with members at
// folder depth 61 is the deepest that reads, at 62 its members are nested 128
// deep. Nodes: 100,000 pass and 100,001 fail.
TEST_F(CollectionImport, FileBoundsAtTheirLimits) {
  // Builds a single line of nested folders from the bottom up. The deepest folder holds the one
  // collection, and each turn wraps the result in the level above, so chain(3) gives L1 > L2 > L3
  // with "C" inside L3.
  auto chain = [](int depth) {
    ColFolder f = folder("d" + std::to_string(depth), "L" + std::to_string(depth), {},
                         {collection("c" + std::to_string(depth), "C", {member("Kick.wav")})});
    for (int d = depth - 1; d >= 1; --d)
      f = folder("d" + std::to_string(d), "L" + std::to_string(d), {std::move(f)}, {});
    return f;
  };
  // Folder levels are what is bounded, not the JSON nesting they take: 64
  // levels (133 JSON levels down to a member) read, the 65th is refused.
  ColTree deep64{{chain(64)}, {}};
  auto ok = import(write(deep64, "64.ovcol"));
  ASSERT_TRUE(ok) << ok.error().display();
  // The collection at the bottom matches, so none of the 64 folders above it can be dropped as
  // empty.
  EXPECT_EQ(ok->folder_count, 64u);
  EXPECT_EQ(rows("SELECT count(*) FROM list_folders").front(), "64");
  ColTree deep65{{chain(65)}, {}};
  // The selection names the outermost folder alone, yet the depth of the whole file decides. The
  // same text comes from check_col_tree_limits on the tree in memory.
  EXPECT_EQ(import(write(deep65, "65.ovcol"), {}, std::vector<std::string>{"d1"}).error().display(),
            "コレクションの階層が深すぎます (上限 64)。壊れた .ovcol の可能性があります。");
  EXPECT_EQ(check_col_tree_limits(deep65).error().display(),
            "コレクションの階層が深すぎます (上限 64)。壊れた .ovcol の可能性があります。");

  ColTree nodes;
  // 99,999 empty collections plus "Fine" make exactly 100,000 nodes. The fillers share a uuid that
  // is not selected, so only "Fine" is written.
  nodes.collections.assign(99'999, collection("u", "c", {}));
  nodes.collections.push_back(collection("ok", "Fine", {member("Kick.wav")}));
  auto at_limit = import(write(nodes, "nodes.ovcol"), {}, std::vector<std::string>{"ok"});
  ASSERT_TRUE(at_limit) << at_limit.error().display();
  EXPECT_EQ(at_limit->collection_count, 1u);
  // One more filler makes 100,001 nodes. It is not selected either, but the import is refused all
  // the same.
  nodes.collections.push_back(collection("u", "c", {}));
  EXPECT_EQ(
      import(write(nodes, "nodes.ovcol"), {}, std::vector<std::string>{"ok"}).error().display(),
      "この .ovcol のコレクション / フォルダ数が多すぎます (上限 100000 件)。");
}

// What the program exports, it reads: the deepest tree the collection pane
// lets a user build goes out through the export and comes back whole.
TEST_F(CollectionImport, TheDeepestExportedTreeImportsBack) {
  // Builds one INSERT with 64 rows, where folder d has folder d - 1 as its parent and the first
  // has NULL. Each id is also collected, because the export below is given every folder of the
  // chain.
  std::string folders_sql =
      "INSERT INTO list_folders (id, uuid, name, parent_folder_id, color, sort_order, created_at) VALUES ";
  std::vector<std::int32_t> ids;
  for (int d = 1; d <= 64; ++d) {
    folders_sql += (d > 1 ? ", (" : "(") + std::to_string(d) + ", 'f" + std::to_string(d) + "', 'L" +
                   std::to_string(d) + "', " + (d > 1 ? std::to_string(d - 1) : std::string("NULL")) +
                   ", NULL, 0, 0)";
    ids.push_back(d);
  }
  core(folders_sql);
  // The collection sits in folder 64 and holds the Kick file. Its match on the way back is what
  // keeps the whole chain from being skipped.
  core("INSERT INTO lists (id, uuid, kind, name, color, parent_folder_id, sort_order, sort_key, "
       "sort_direction, archived_at, created_at, updated_at, query) VALUES "
       "(1, 'c1', 'collection', 'Bottom', NULL, 64, 0, NULL, NULL, NULL, 0, 0, NULL)");
  core("INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (1, 1, 10, 0, 0)");
  const fs::path file = tmp.path() / "deep.ovcol";
  auto exported = run_collection_export(*db, ids, {1}, file, nullptr);
  ASSERT_TRUE(exported) << exported.error().display();
  EXPECT_EQ(exported->folders, 64u);

  // The import goes into the same catalogue while the exported folders are still there. The copies
  // are added beside them, so the table ends at 64 + 64 = 128 rows.
  auto imported = import(file);
  ASSERT_TRUE(imported) << imported.error().display();
  EXPECT_EQ(imported->folder_count, 64u);
  EXPECT_EQ(imported->collection_count, 1u);
  EXPECT_EQ(imported->item_count, 1u);
  EXPECT_EQ(rows("SELECT count(*) FROM list_folders").front(), "128");
}

TEST_F(CollectionImport, SelectionKeepsTheChainAboveAChosenCollection) {
  ColTree tree;
  tree.folders.push_back(folder("top", "Top",
                                {folder("mid", "Mid", {},
                                        {collection("deep", "Deep", {member("Kick.wav")}),
                                         collection("other", "Other", {member("Hat.wav")})})},
                                {collection("side", "Side", {member("Snare.wav")})}));
  tree.collections.push_back(collection("loose", "Loose", {member("Snare.wav")}));
  // Choosing "deep" keeps Top and Mid as the way down to it and drops its sibling "Other" as well
  // as "Side" and "Loose".
  auto kept = select_col_tree(tree, {"deep"});
  ASSERT_EQ(kept.folders.size(), 1u);
  EXPECT_TRUE(kept.collections.empty());
  EXPECT_TRUE(kept.folders[0].collections.empty());
  ASSERT_EQ(kept.folders[0].folders.size(), 1u);
  ASSERT_EQ(kept.folders[0].folders[0].collections.size(), 1u);
  // The chosen collection must come through unchanged, members included.
  EXPECT_EQ(kept.folders[0].folders[0].collections[0], tree.folders[0].folders[0].collections[0]);
  // A folder selected alone is kept empty; an empty selection keeps nothing.
  auto empty_folder = select_col_tree(tree, {"mid"});
  ASSERT_EQ(empty_folder.folders.size(), 1u);
  // Selecting a folder does not select its contents: Mid is kept, again below Top, but Deep and
  // Other are gone.
  EXPECT_TRUE(empty_folder.folders[0].folders[0].collections.empty());
  EXPECT_EQ(select_col_tree(tree, {}), ColTree{});

  // The uuid is given twice to show that a repeated selection still yields one collection and the
  // two folders above it.
  auto counts = import(write(tree), {}, std::vector<std::string>{"deep", "deep"});
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(folders().size(), 2u);
  EXPECT_EQ(lists().size(), 1u);
}

// The writer's last statement fails (a full disk, say): the transaction is
// rolled back and core.db reads exactly as it did before the import.
TEST_F(CollectionImport, AFailureAtTheLastInsertLeavesCoreDbUnchanged) {
  // The trigger lets other members through and aborts the insert of file 12, which is Hat. It is
  // created before the first dump is taken, so it appears in both dumps and does not make them
  // differ.
  core(
      "INSERT INTO list_folders (id, uuid, name, created_at, sort_order) VALUES (1, 'old', "
      "'Drums', 0, 0);"
      "CREATE TRIGGER fail_last BEFORE INSERT ON list_items WHEN NEW.file_id = 12 "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  ColTree tree;
  tree.folders.push_back(
      folder("f", "Drums", {folder("g", "Sub", {}, {collection("a", "A", {member("Kick.wav")})})},
             {collection("b", "B", {member("Snare.wav")})}));
  // Hat is the last member of the last collection and occurs nowhere else in the tree.
  tree.collections.push_back(collection("c", "C", {member("Kick.wav"), member("Hat.wav")}));
  const std::string before = dump();
  auto failed = import(write(tree));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().display().find("database or disk is full"), std::string::npos)
      << failed.error().display();
  EXPECT_EQ(dump(), before);
  // With the trigger gone the same tree imports in full: one member each for A and B and two for
  // C, 4 in all. The failed attempt therefore leaves nothing behind that would block a later one.
  core("DROP TRIGGER fail_last");
  auto counts = import(write(tree));
  ASSERT_TRUE(counts) << counts.error().display();
  EXPECT_EQ(counts->item_count, 4u);
}

TEST_F(CollectionImport, PreviewCountsDistinctFilesAndSkipsAnUnreadableLibrary) {
  // The second library is registered with one file and then loses its files on disk, so it is
  // known to the catalogue but cannot be opened for matching.
  add_library(2, "/elsewhere/Lost", "Lost");
  add_file(2, 5, "Only.wav");
  remove_library_files(2);
  ColTree tree;
  // Five spellings of one name give a total of 5 members but a match count of 1, since they all
  // lead to file 10.
  tree.folders.push_back(
      folder("f", "F", {},
             {collection("c", "Five",
                         {member("Kick.wav"), member("kick.wav"), member("KICK.wav"),
                          member("Kick.WAV"), member("kick.WAV")})}));
  tree.collections.push_back(collection("o", "Only", {member("Only.wav")}));
  const fs::path file = write(tree);
  // The capture has to exist before the match runs. The unreadable library must be reported
  // exactly once and must not make the preview fail.
  LogCapture log;
  auto preview = run_collection_match(*db, file, MatchPrecision::Exists, nullptr);
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(preview->preview.folder_count, 1u);
  ASSERT_EQ(preview->preview.nodes.size(), 2u);
  const MatchNode& five = preview->preview.nodes[0].children.at(0);
  EXPECT_EQ(five.total, 5u);
  EXPECT_EQ(five.matched, 1u);
  EXPECT_EQ(preview->preview.nodes[1].matched, 0u) << "its only library cannot be read";
  // One collection with a match is enough, although "Only" has none.
  EXPECT_TRUE(preview->importable);
  EXPECT_EQ(log.count("ovcol import: meta.db が読めずマッチング対象から除外"), 1u) << log.text();
  EXPECT_EQ(
      run_collection_match(*db, file, MatchPrecision::Size, [] { return true; }).error().display(),
      "キャンセルしました");
}

// The preview lets the members go by as it reads: what it counts must be what
// counting the whole kept tree gives, also where two collections share a uuid.
TEST_F(CollectionImport, APreviewReadAsItGoesCountsAsTheKeptTreeDoes) {
  // Flattens a preview to one line per node, indented by depth, so that order, nesting and counts
  // are compared together. Collection "a" two levels down, with Kick found and Nope not, reads "
  // a 2/1"; folders have " folder" at the end.
  auto flat = [](const MatchPreview& p) {
    std::vector<std::string> out;
    // A lambda cannot call itself by name without help, so it is held in a std::function that it
    // captures by reference.
    std::function<void(const MatchNode&, int)> walk = [&](const MatchNode& n, int depth) {
      out.push_back(std::string(depth, ' ') + n.uuid + " " + std::to_string(n.total) + "/" +
                    std::to_string(n.matched) + (n.is_folder ? " folder" : ""));
      for (const auto& c : n.children) walk(c, depth + 1);
    };
    for (const auto& n : p.nodes) walk(n, 0);
    return out;
  };
  ColTree distinct;
  distinct.folders.push_back(
      folder("f", "Drums", {folder("g", "Sub", {}, {collection("a", "A", {member("Kick.wav"), member("Nope.wav")})})},
             {collection("b", "B", {member("Snare.wav"), member("snare.wav")})}));
  distinct.collections.push_back(collection("c", "C", {member("Kick.wav"), member("Hat.wav"), member("Kick.wav")}));
  ColTree repeated = distinct;
  // Adds a second collection with uuid "a" but another member. Counts kept by uuid alone would mix
  // the two up.
  repeated.collections.push_back(collection("a", "A again", {member("Hat.wav")}));
  for (const ColTree* tree : {&distinct, &repeated}) {
    SCOPED_TRACE(tree == &distinct ? "distinct uuids" : "a uuid twice");
    auto index = build_match_index(*db, collect_match_keys(*tree));
    ASSERT_TRUE(index);
    // The expected lines come from the tree in memory with its members in place, and the actual
    // ones from the same tree written to a file and read back.
    const auto expected = flat(build_match_preview(*tree, *index, MatchPrecision::Exists));
    auto read = run_collection_match(*db, write(*tree), MatchPrecision::Exists, nullptr);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(flat(read->preview), expected);
    EXPECT_EQ(read->preview.folder_count, 2u);
  }
}

// A reading that hands the members on keeps none of them in the tree.
TEST_F(CollectionImport, AReadingThatHandsMembersOnKeepsNone) {
  ColTree tree;
  tree.folders.push_back(folder("f", "F", {}, {collection("a", "A", {member("Kick.wav"), member("Hat.wav")})}));
  tree.collections.push_back(collection("c", "C", {member("Snare.wav")}));
  std::vector<std::string> seen;
  // The first function takes over each member as it is read, and the second is called for a
  // collection once its members are through. The expected sequence below fixes this order, with
  // the folder's collection before the one at the root.
  ColTreeVisit visit{[&seen](ColItem&& m) { seen.push_back(m.file_name); },
                     [&seen](const ColCollection& c) { seen.push_back("closed " + c.uuid); }};
  auto shape = read_ovcol_file(write(tree), visit);
  ASSERT_TRUE(shape) << shape.error().display();
  EXPECT_EQ(seen, (std::vector<std::string>{"Kick.wav", "Hat.wav", "closed a", "Snare.wav", "closed c"}));
  // The returned tree still has its folders and collections; their item lists alone are empty.
  EXPECT_TRUE(shape->folders.at(0).collections.at(0).items.empty());
  EXPECT_TRUE(shape->collections.at(0).items.empty());
}

// The process's resident size in KiB ("VmRSS") or its peak ("VmHWM").
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// A file of 20,000 collections of 20 members, none of which any library
// holds: the refusal gives back what reading and matching it took, as the
// window that asked stays open long after.
TEST_F(CollectionImport, ARefusedImportGivesItsMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory to itself";
#endif
  // Writes the collections.json text directly in its array form, a collection being an array whose
  // last element is the list of its member arrays.
  std::string json = "{\"folders\":[],\"collections\":[";
  for (int i = 0; i < 20'000; ++i) {
    json += (i ? ",[\"u" : "[\"u") + std::to_string(i) + "\",\"Same\",null,0,null,null,[";
    for (int m = 0; m < 20; ++m) {
      // The number i * 20 + m runs from 0 to 399,999 without repeats, so no two members share a
      // name or a path.
      const std::string name = "elsewhere_" + std::to_string(i * 20 + m) + ".wav";
      json += (m ? ",[" : "[") + std::to_string(m) + ",\"" + name + "\",100,null,null,null,null,\"f/" + name + "\"]";
    }
    json += "]]";
  }
  json += "]}";
  const fs::path path = tmp.path() / "unmatched.ovcol";
  {
    // The entries live in a block of their own, so their copy of the text is released before the
    // first memory reading.
    std::vector<ZipEntryInput> entries{{"manifest.json", *serialize_col_manifest({}), std::nullopt},
                                       {"collections.json", std::move(json), std::nullopt}};
    std::uint64_t processed = 0;
    ASSERT_TRUE(write_zip_archive(path, entries, false, processed, nullptr, nullptr));
  }
  // The string was moved from, which leaves its content unspecified. It is emptied here so that it
  // does not weigh on the baseline.
  json = std::string();
  const long before = status_kib("VmRSS");
  // Writing 5 sets the recorded peak back to the current resident size. The temporary stream is
  // closed at the end of this statement, so the reset has taken effect before the import starts.
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here
  auto refused = import(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), kNothingImportableText);
  const long peak = status_kib("VmHWM");
  const long after = status_kib("VmRSS");
  // The file must have cost something for the measure to show anything.
  EXPECT_GT(peak - before, 128 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
  // More than 128 MiB must have been in use at the peak and less than 64 MiB may remain. The
  // values are signed, so ending below the baseline passes as well.
  EXPECT_LT(after - before, 64 * 1024) << "after " << after << " KiB, before " << before << " KiB";
}

}  // namespace
}  // namespace orvane::domain::transfer
