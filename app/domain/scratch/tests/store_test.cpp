// The scratch store: schema, reads, paths, delete and reorder.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "domain_scratch/store_ops.h"
#include "scratch_fixture.h"

namespace orvane::domain::scratch {
namespace {

using testing::ScratchTest;

// Each test runs against a real scratch store in its own temporary folder. Rows go in through raw
// SQL with an item folder made beside them, then a store function is called, and its effect is
// read back through the listing, direct counts or the file system. Since the fixture is built anew
// for each TEST_F, ids can start from 1 without clashing. The refresh test also builds WAV files
// by hand, chunk by chunk, to control which tags they carry.
class StoreTest : public ScratchTest {
 protected:
  // Makes the row and the item's folder but no sound file, so a test that needs one writes it
  // itself. The name goes into the SQL unescaped and must not contain a single quote.
  void add_row(int id, int order, const std::string& name = "a.wav") {
    exec("INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES (" +
         std::to_string(id) + ", '" + name + "', 0, " + std::to_string(order) + ", 1, 0)");
    fs::create_directories(scratch_item_dir(store->root(), static_cast<std::uint32_t>(id)));
  }
  std::vector<std::uint32_t> order() {
    std::vector<std::uint32_t> ids;
    auto items = list_scratch_items(*store);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so only compiles in a void
    // function.
    EXPECT_TRUE(items);
    for (const auto& it : items.value()) ids.push_back(it.id);
    return ids;
  }
};

TEST_F(StoreTest, ListsInSortOrderThenIdAndReadsOddValues) {
  // Ids 2 and 1 share sort order 5 and are inserted with the higher id first, so insertion order
  // cannot pass for the id tie-break: 3 (order 0), then 1, then 2.
  add_row(2, 5);
  add_row(1, 5);
  add_row(3, 0);
  // A negative size must read as 0 instead of wrapping to a huge unsigned number, and a flag of 2
  // must count as true.
  exec("UPDATE items SET size_bytes = -4, is_float = 2 WHERE id = 3");
  EXPECT_EQ(order(), (std::vector<std::uint32_t>{3, 1, 2}));
  auto listed = list_scratch_items(*store);
  ASSERT_TRUE(listed);
  const auto& items = *listed;
  EXPECT_EQ(items[0].size_bytes, 0u);
  EXPECT_TRUE(items[0].is_float);
  EXPECT_EQ(*count_scratch_items(*store), 3u);
}

TEST_F(StoreTest, ItemsComeWithTheTextMetadataTheFacesShow) {
  // A null store is a valid argument and gives an empty success, not an error.
  auto none = load_scratch_items_with_metadata(nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty());
  EXPECT_TRUE(none->metadata.empty());

  add_row(2, 0, "b.wav");
  add_row(1, 1, "a.wav");
  exec("INSERT INTO item_metadata (item_id, key, value) VALUES (1, 'title', 'Rain'), (1, 'ucs', 'WATR - Rain'), "
       "(1, 'comment', 'not shown'), (2, 'comment', 'not shown either')");
  auto loaded = load_scratch_items_with_metadata(store.get());
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->items.size(), 2u);
  EXPECT_EQ(loaded->items[0].id, 2u) << "in list order";
  EXPECT_EQ(loaded->metadata.at(1), (std::map<std::string, std::string>{{"title", "Rain"}, {"ucs", "WATR - Rain"}}));
  EXPECT_EQ(loaded->metadata.count(2), 0u) << "an item without a shown key has no entry";

  // The items table stays intact, so the failure comes from the metadata read, and it must fail
  // the whole load instead of returning items without texts.
  exec("DROP TABLE item_metadata");
  auto broken = load_scratch_items_with_metadata(store.get());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code, "internal");
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(broken.error().message.rfind("internal error: ", 0), 0u) << broken.error().message;
}

TEST_F(StoreTest, CopyPathsStayInsideTheItemFolder) {
  const fs::path root = store->root();
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(scratch_copy_path(root, 1, bad));
  }
  // The explicit length of 2 keeps the NUL in the view; built from the bare literal it would end
  // at "a", a valid name.
  EXPECT_FALSE(scratch_copy_path(root, 1, std::string_view("a\0", 2)));
  EXPECT_EQ(*scratch_copy_path(root, 1, "kick.wav"), root / "files" / "1" / "kick.wav");
  // Folder names are the id in base 36: 35 is the last single digit, "z", and 36 is 1*36+0, "10".
  EXPECT_EQ(scratch_item_dir(root, 36), root / "files" / "10");
  EXPECT_EQ(scratch_item_dir(root, 35), root / "files" / "z");
  EXPECT_EQ(scratch_item_dir(root, 0), root / "files" / "0");
}

TEST_F(StoreTest, PathKeysComposeButKeepCaseAndBackslashes) {
  // The same letter as one code point (C3 A9) and as "e" plus a combining accent (CC 81) must give
  // one key.
  EXPECT_EQ(nfc_path_key("/a/caf\xC3\xA9"), nfc_path_key("/a/cafe\xCC\x81"));
  EXPECT_EQ(nfc_path_key("/a\\b"), "/a\\b");
  EXPECT_NE(nfc_path_key("/A"), nfc_path_key("/a"));
  fs::create_directories(tmp / "Lib");
  // The store lies in "data/scratch". "dat" is a prefix of that path as text but not a parent
  // folder, so it must not match.
  EXPECT_EQ(library_root_holding_scratch(store->root(), {(tmp / "dat").string(), (tmp / "data").string()}),
            (tmp / "data").string());
  EXPECT_FALSE(library_root_holding_scratch(store->root(), {(tmp / "dat").string()}));
}

// Appends RIFF chunks to a WAV file and mends its RIFF size.
void append_chunks(const fs::path& wav,
                   const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Closed before the same path is truncated and written again below.
  in.close();
  for (const auto& [id, body] : chunks) {
    const auto n = static_cast<std::uint32_t>(body.size());
    bytes += id;
    // RIFF sizes are little-endian: a body of 300 bytes is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    bytes += body;
    // Chunks start on even offsets, so an odd body gets a pad byte, which the size written above
    // does not count.
    if (n & 1u) bytes += '\0';
  }
  // The size at offset 4 leaves out the 8 bytes of "RIFF" and of the field itself. It must be
  // computed after all chunks are appended.
  const auto riff = static_cast<std::uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
  std::ofstream(wav, std::ios::binary | std::ios::trunc) << bytes;
}

// Builds the body of a LIST chunk; append_chunks adds the chunk's own id and size.
std::string info_list(const std::vector<std::pair<std::string, std::string>>& tags) {
  std::string body = "INFO";
  for (const auto& [id, text] : tags) {
    std::string t = text + '\0';
    // Unlike in append_chunks, the padding is counted in the size: "Door" is 5 bytes with its NUL
    // and is stored as 6.
    if (t.size() & 1u) t += '\0';
    const auto n = static_cast<std::uint32_t>(t.size());
    body += id;
    for (int i = 0; i < 4; ++i) body += static_cast<char>((n >> (8 * i)) & 0xFF);
    body += t;
  }
  return body;
}

// A copy's rows are those a library scan stores for the same file: the
// record's rows, and `ucs` and `description` derived from iXML, CatID, the
// file name and the record's texts; a copy that is not audio has none.
TEST_F(StoreTest, RefreshStoresTheRowsALibraryScanStores) {
  using Rows = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::string file_name;
    std::function<void(const fs::path&)> make;
    Rows rows;
  };
  // The last case has a CatID in its name as the third does, yet expects no rows, so the name
  // alone yields nothing for a file that is not audio.
  const Case cases[] = {
      {"tags and iXML; a description repeated in other case is kept once", "Door.wav",
       [](const fs::path& p) {
         testing::make_wav(p, 0.2);
         append_chunks(
             p, {{"LIST", info_list({{"INAM", "Door"}, {"IPRD", "Foley"}, {"ICMT", "wood door"}})},
                 {"iXML",
                  "<BWFXML><USER><CATEGORY>DOORS</CATEGORY>"
                  "<DESCRIPTION>Wood Door</DESCRIPTION></USER></BWFXML>"}});
       },
       Rows{{"album", "Foley"}, {"description", "Wood Door"}, {"title", "Door"}, {"ucs", "DOORS"}}},
      {"a CatID in iXML", "take.wav",
       [](const fs::path& p) {
         testing::make_wav(p, 0.2);
         append_chunks(p, {{"iXML", "<BWFXML><USER><CATID>DOORWood</CATID></USER></BWFXML>"}});
       },
       Rows{{"ucs", "DOORS - WOOD"}}},
      {"a CatID in the file name", "DOORWood_slam.wav",
       [](const fs::path& p) { testing::make_wav(p, 0.2); }, Rows{{"ucs", "DOORS - WOOD"}}},
      {"not audio", "DOORWood_notes.wav",
       [](const fs::path& p) { std::ofstream(p) << "not a sound"; }, Rows{}},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    add_row(id, id, c.file_name);
    // A stale row from before goes with the refresh.
    exec("INSERT INTO item_metadata VALUES (" + std::to_string(id) + ", 'genre', 'old')");
    // The file goes into the folder add_row made, and must be there before the refresh reads it.
    c.make(*scratch_copy_path(store->root(), static_cast<std::uint32_t>(id), c.file_name));
    ASSERT_TRUE(refresh_scratch_item(*store, static_cast<std::uint32_t>(id), c.file_name));
    Rows rows;
    store->with_conn([&](Connection& conn) {
      auto st = conn.prepare("SELECT key, value FROM item_metadata WHERE item_id = ?1");
      ASSERT_TRUE(st);
      (void)st->bind(1, std::int64_t{id});
      while (st->step().value_or(false))
        rows[st->get_text(0).value_or("")] = st->get_text(1).value_or("");
    });
    // Comparing the whole map also proves that the old genre row is gone.
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(StoreTest, DeleteSkipsUnknownAndRepeatedIdsAndRemovesFolders) {
  add_row(5, 0);
  add_row(6, 1);
  exec("INSERT INTO item_metadata VALUES (5, 'title', 't'); INSERT INTO waveforms VALUES (5, x'00', NULL);");
  const auto before = store->removal_generation();
  // Id 5 counts once and 999 not at all, so the result is 1, and the generation rises by one for
  // the call.
  EXPECT_EQ(*delete_scratch_items(*store, {5, 5, 999}), 1u);
  EXPECT_EQ(store->removal_generation(), before + 1);
  EXPECT_EQ(order(), (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_metadata"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waveforms"), 0);
  EXPECT_FALSE(fs::exists(scratch_item_dir(store->root(), 5)));
  EXPECT_TRUE(fs::exists(scratch_item_dir(store->root(), 6)));
}

TEST_F(StoreTest, ReorderPutsTheGivenIdsFirstAndNumbersDensely) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> want;
  };
  // The cases share one store, so each starts from the order the one before left: 1,2,3,4 becomes
  // 3,1,2,4, then 4,3,1,2. Items not named keep their relative order.
  const Case cases[] = {
      {"repeats and unknown ids", {3, 3, 9, 1}, {3, 1, 2, 4}},
      {"a subset", {4}, {4, 3, 1, 2}},
      {"nothing renumbers", {}, {4, 3, 1, 2}},
  };
  for (int id = 1; id <= 4; ++id) add_row(id, id * 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(reorder_scratch_items(*store, c.ids));
    EXPECT_EQ(order(), c.want);
    // The rows start at 10 to 40; four items numbered from 0 without gaps end at 3.
    EXPECT_EQ(scalar("SELECT MAX(sort_order) FROM items"), 3);
  }
}

TEST_F(StoreTest, AnalysisStatesFollowTheColumns) {
  add_row(1, 0);
  add_row(2, 1);
  add_row(3, 2);
  // Item 1 has both stamps, the analysis later than the failure (5 against 4), and item 3 has
  // neither.
  exec("UPDATE items SET analyzed_at = 5, analyze_failed_at = 4 WHERE id = 1;"
       "UPDATE items SET analyze_failed_at = 4 WHERE id = 2;");
  EXPECT_EQ(*scratch_analysis_state(*store, 1), "ready");
  EXPECT_EQ(*scratch_analysis_state(*store, 2), "failed");
  EXPECT_EQ(*scratch_analysis_state(*store, 3), "pending");
  // An id without a row is an answer, not an error.
  EXPECT_EQ(*scratch_analysis_state(*store, 99), "gone");
}

TEST_F(StoreTest, ClearRemovesEveryRowAndFolder) {
  add_row(1, 0);
  add_row(2, 1);
  EXPECT_EQ(clear_scratch_items(*store)->size(), 2u);
  EXPECT_EQ(*count_scratch_items(*store), 0u);
  // The files folder itself must survive the clearing, as is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(store->files_dir()));
}

TEST(ScratchSchema, ANewerDatabaseIsNotOpened) {
  orvane::testing::TempDir tmp;
  {
    // The inner scope drops this handle to the store before the same folder is opened again.
    auto s = open_scratch_store(tmp / "s");
    ASSERT_TRUE(s);
    (*s)->with_conn([](Connection& c) { ASSERT_TRUE(c.execute_batch("INSERT INTO schema_migrations VALUES (3, 0)")); });
  }
  auto again = open_scratch_store(tmp / "s");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), infra::database::DbErrorKind::SchemaTooNew);
}

}  // namespace
}  // namespace orvane::domain::scratch
