// Items written straight as text must be the very bytes of the item's JSON
// value printed compactly, whatever a file or tag is called.
#include "cli_queries/item_text.h"

#include <cmath>
#include <limits>

#include "cli/json_text.h"
#include "cli_queries/search_sounds.h"
#include "cli/sound_fields.h"
#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

// Texts no file system forbids in a name: quotes, backslashes, control
// characters, non-ASCII, and bytes that are not UTF-8 at all.
const std::vector<std::string>& awkward_texts() {
  // Built once, on the first call, and shared by reference. Tests pick entries by position
  // (texts[2] is the quote and backslash one, texts[6] the accented one) and the fixture derives
  // ids from the index, so inserting or reordering entries changes which text a test uses. The
  // entry with a NUL is given its length of 9, because a plain literal would end at the NUL.
  static const std::vector<std::string> texts{
      "plain.wav",
      "",
      "quote \" and backslash \\ and slash /",
      "line\nfeed\ttab\rreturn\bback\fform",
      std::string("nul\0in it", 9),
      "\x01\x1f\x7f controls",
      "caf\xc3\xa9 \xe9\x9b\xa8 \xf0\x9f\x8c\xa7 \xe2\x80\xa8",
      "bad \xff byte",
      "cut short \xe2\x82",
      "\xed\xa0\x80 surrogate, \xc0\xaf overlong, \xf4\x90\x80\x80 past the last",
      "\xef\xbf\xbd replacement already",
  };
  return texts;
}

// dump_compact is the reference throughout: nothing here spells out the expected JSON, so the test
// checks agreement with the serializer and not a particular format.
TEST(JsonText, SameBytesAsTheSerializer) {
  std::vector<SortedJson> values;
  for (const auto& t : awkward_texts()) values.emplace_back(t);
  // The doubles include both zeros, the smallest subnormal and the largest finite value. NaN and
  // infinity have no JSON number form, so the writer must fall back to the same text as the
  // serializer.
  for (double d : {0.0, -0.0, 0.1, 15.0, 1e-7, 1e21, 123456.789, 1.0 / 3.0, 5e-324, 1.7976931348623157e308,
                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    values.emplace_back(d);
  for (std::int64_t i : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max()})
    values.emplace_back(i);
  // Above the int64 range, so it comes out right only if unsigned values are printed as unsigned.
  values.emplace_back(std::numeric_limits<std::uint64_t>::max());
  values.emplace_back(true);
  values.emplace_back(false);
  values.emplace_back(nullptr);
  values.emplace_back(SortedJson::array());
  values.emplace_back(SortedJson::object());
  values.emplace_back(SortedJson{{"start_s", 0.5}, {"end_s", "\n"}});
  // The whole vector becomes one JSON array of strings, so the nested case meets the same awkward
  // bytes as the single strings above.
  values.emplace_back(awkward_texts());
  for (const auto& v : values) {
    SCOPED_TRACE(dump_compact(v));
    // The leading x shows that append_json adds to what the string holds and neither clears nor
    // overwrites it.
    std::string out = "x";
    append_json(out, v);
    EXPECT_EQ(out, "x" + dump_compact(v));
  }
  // Each byte that is not copied as it is, at every place of a text long
  // enough to be read eight bytes at a time, and cut off after it.
  for (const std::string& odd : std::vector<std::string>{"\"", "\\", "\n", "\x1f", std::string(1, '\0'), "\x7f", "\xc3\xa9", "\xe9\x9b\xa8",
                                "\xf0\x9f\x8c\xa7", "\xff", "\xe2\x82", "\xed\xa0\x80"})
    for (std::size_t at = 0; at <= 17; ++at) {
      // The odd bytes start at offset 0 to 17 and the padding always adds up to 17, so the
      // sequence falls before, across and after the eight-byte boundaries. With at = 7, a two-byte
      // sequence has one byte in the first block of eight and one in the second.
      const std::string text = std::string(at, 'a') + odd + std::string(17 - at, 'b');
      // The cuts keep the whole text, end right after the odd bytes, or end after their first
      // byte. For the three-byte E9 9B A8 at offset 7 the lengths are 20, 10 and 8, and the last
      // leaves a lone lead byte at the very end of a block. The second text of each pair starts at
      // the odd bytes, without the padding in front.
      for (std::size_t cut : {text.size(), at + odd.size(), at + 1})
        for (const std::string& t : {text.substr(0, cut), text.substr(at)}) {
          SCOPED_TRACE(dump_compact(SortedJson(t)));
          std::string out = "x";
          append_json_string(out, t);
          EXPECT_EQ(out, "x" + dump_compact(SortedJson(t)));
        }
    }
  std::string list;
  append_json_strings(list, awkward_texts());
  EXPECT_EQ(list, dump_compact(SortedJson(awkward_texts())));
}

// The slots are filled out of order on purpose: text() has to order members by name, not by when
// they were put.
TEST(ItemText, MembersInByteOrderAndOnlyTheKeptOnes) {
  ItemText t;
  t.put(slot_of("tags"), std::vector<std::string>{"a/b"});
  t.put(slot_of("input"), "in");
  t.put(slot_of("id"), "first");
  t.put(slot_of("bit_depth"), 24);
  t.put(slot_of("id"), "second");  // set again: replaces
  t.put(slot_of("length_s"), SortedJson(2.0));
  // A mask selects what text() prints and leaves the stored values alone, so the one item can be
  // printed under several masks below.
  const auto all = slot_mask({"tags", "input", "id", "bit_depth", "length_s"});
  EXPECT_EQ(t.text(all), R"({"bit_depth":24,"id":"second","input":"in","length_s":2.0,"tags":["a/b"]})");
  // A name with no slot adds nothing to the mask, so only id is printed and the unknown name is no
  // error.
  EXPECT_EQ(t.text(slot_mask({"id", "bogus"})), R"({"id":"second"})");
  EXPECT_EQ(t.text(0), "{}");
  EXPECT_EQ(item_slot("bogus"), -1);
}

// Writes the bytes as a hex blob cast to TEXT, so quotes, NULs and invalid UTF-8 reach SQLite
// unchanged without any escaping. The two bytes a" become CAST(X'6122' AS TEXT).
std::string sql_text(const std::string& bytes) {
  std::string hex = "CAST(X'";
  const char* digits = "0123456789ABCDEF";
  // The bytes are read as unsigned char because a negative char, such as 0xFF where char is
  // signed, would give a negative index into digits. As unsigned it gives 15 and 15, so FF.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex + "' AS TEXT)";
}

// Library sounds and scratch items named with every awkward text, with tags,
// texts, loop points and flags, so each of the 26 fields has a value.
class ItemTexts : public QueryFixture {
 protected:
  // Each text i makes one library file with id 100 + i, one tag with id 50 + i and one scratch
  // item numbered from 20 + i. rebuild() comes last, after all the rows are in.
  ItemTexts() {
    const auto& texts = awkward_texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto id = static_cast<std::int64_t>(100 + i);
      const std::string name = sql_text(texts[i] + ".wav");
      // The optional columns vary with different periods so that set and NULL values mix: i = 0
      // has a bit rate and loop points, i = 2 only the bit rate, i = 3 only the loop points, and i
      // = 1 neither.
      run_lib(kFoley, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                      "sample_rate, bit_depth, channels, bit_rate, duration_ms, loop_start_sample, loop_end_sample, "
                      "encoding, format_type, rating) VALUES (" +
                          std::to_string(id) + ", 'Odd/' || " + name + ", " + name + ", 'wav', 100, 1700000000, 1, 48000, 24, 2, " +
                          (i % 2 ? "NULL" : "320000") + ", " + std::to_string(1234 + 1000 * i) + ", " +
                          (i % 3 ? "NULL, NULL" : "12000, 96000") + ", " + (i % 2 ? "'float'" : "'pcm'") + ", 'WAV', " +
                          std::to_string(i % 6) + ")");
      // The text is taken three places further on, wrapping at the end, so a file's name and its
      // metadata differ and a mix-up between the two would show.
      for (const char* key : {"title", "artist", "description", "genre"})
        run_lib(kFoley, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (" + std::to_string(id) + ", '" + key +
                            "', " + sql_text(texts[(i + 3) % texts.size()]) + ")");
      // Odd rows wrap the text in a prefix with spaces at both ends, even rows store it bare, so
      // the ucs field is read from both shapes.
      run_lib(kFoley, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (" + std::to_string(id) + ", 'ucs', " +
                          sql_text(i % 2 ? " AMB - " + texts[i] + " " : texts[i]) + ")");
      // The # keeps the tag name from being empty for the empty text. Tag 50 is the root and the
      // later ones are its children, so it has to be inserted first.
      core("INSERT INTO tags (id, name, parent_id, created_at) VALUES (" + std::to_string(50 + i) + ", " + sql_text(texts[i] + "#") +
           ", " + (i ? "50" : "NULL") + ", 0)");
      // A file gets its own tag and the root tag. For i = 0 both pairs are (100, 50), and OR
      // IGNORE lets the statement pass over such a repeat.
      run_lib(kFoley, "INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) VALUES (" + std::to_string(id) + ", " +
                          std::to_string(50 + i) + "), (" + std::to_string(id) + ", 50)");
      // Library and scratch keys alternate, with library_id 0 standing for scratch, so a batch of
      // these keys makes the loader merge both sources back into one order.
      keys.push_back({1, id});
      auto item = scratch_item(static_cast<std::uint32_t>(20 + i), texts[i] + ".wav", static_cast<std::int64_t>(i) * 500);
      item.path = "/scratch/" + texts[i];
      item.metadata = {{"title", texts[i]}, {"ucs", texts[(i + 1) % texts.size()]}};
      scratch.push_back(item);
      keys.push_back({0, item.id});
    }
    // The two entries go to different files, so the checked and in_play_history fields cannot be
    // confused without a row changing.
    core("INSERT INTO check_entries (library_id, file_id, added_at) VALUES (1, 100, 0)");
    core("INSERT INTO history_entries (library_id, file_id, played_at) VALUES (1, 101, 0)");
    rebuild();
  }
  SoundKeys keys;
};

// The two loaders are narrowed to the same fields before reading. The text row then selects its
// members by the wanted_slots mask, while the JSON row goes through project_item_fields, and both
// must end in the same bytes.
TEST_F(ItemTexts, TextRowsAreTheBytesOfTheJsonRows) {
  const std::vector<std::vector<std::string>> field_lists{
      {}, {"all"}, {"path"}, {"id"}, {"name,loop,ucs,tags,title,length_s,modified_at,float,checked,in_play_history"}};
  for (const auto& list : field_lists) {
    SCOPED_TRACE(list.empty() ? "default fields" : list.front());
    auto fields = parse_fields_option(list);
    ASSERT_TRUE(fields);
    auto json_loader = SoundRowLoader::load(*db, services().scratch);
    auto text_loader = SoundRowLoader::load(*db, services().scratch);
    ASSERT_TRUE(json_loader && text_loader);
    json_loader->keep_only(*fields);
    text_loader->keep_only(*fields);
    auto json_rows = json_loader->rows(keys);
    auto text_rows = text_loader->text_rows(keys);
    ASSERT_TRUE(json_rows && text_rows);
    // The sizes are asserted before the loop because it indexes both lists by key position; they
    // also show that no key was dropped.
    ASSERT_EQ(json_rows->size(), keys.size());
    ASSERT_EQ(text_rows->size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ((*text_rows)[i].key, (*json_rows)[i].key);
      EXPECT_EQ((*text_rows)[i].fields.text(text_loader->wanted_slots()),
                dump_compact(project_item_fields((*json_rows)[i].fields, *fields)));
    }
  }
}

// Rows come in the keys' order whatever their ids; a key named twice in a
// batch gives one row, a gone one none.
TEST_F(ItemTexts, RowsFollowTheKeysNotTheIds) {
  // Library keys only, in reverse, so the ids run downwards: 110, 109, 108 and so on.
  SoundKeys asked;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it)
    if (it->library_id != 0) asked.push_back(*it);
  ASSERT_GE(asked.size(), 3u);
  // Copied before the gone and the repeated key are added, since neither of them may add a row.
  SoundKeys expected = asked;
  asked.insert(asked.begin() + 1, SoundKey{1, 99999});  // gone
  asked.push_back(asked.front());                        // twice
  // Breaks the descending order too, so sorting the ids either way cannot pass. The gone key at
  // index 1 shifts the rest by one, hence indexes 2 and 3 here and 1 and 2 in expected: both now
  // begin 110, 108, 109 once the gone key is left out.
  std::swap(asked[2], asked[3]);
  std::swap(expected[1], expected[2]);
  for (bool as_text : {false, true}) {
    SCOPED_TRACE(as_text ? "text rows" : "json rows");
    auto loader = SoundRowLoader::load(*db, services().scratch);
    ASSERT_TRUE(loader);
    SoundKeys got;
    if (as_text) {
      auto rows = loader->text_rows(asked);
      ASSERT_TRUE(rows);
      for (const auto& r : *rows) got.push_back(r.key);
    } else {
      auto rows = loader->rows(asked);
      ASSERT_TRUE(rows);
      for (const auto& r : *rows) got.push_back(r.key);
    }
    EXPECT_EQ(got, expected);
  }
}

// Each field alone (its columns, texts or tags read alone) has the value it has among all fields.
TEST_F(ItemTexts, AFieldAloneHasItsValueAmongAll) {
  // This loader is never narrowed, so its rows carry the full set of fields to compare with.
  auto all = SoundRowLoader::load(*db, services().scratch);
  ASSERT_TRUE(all);
  auto all_rows = all->rows(keys);
  ASSERT_TRUE(all_rows);
  // Driven by the field table itself, so a field added there is covered without a change here.
  for (const auto& info : sound_fields()) {
    const std::string field(info.name);
    SCOPED_TRACE(field);
    auto loader = SoundRowLoader::load(*db, services().scratch);
    ASSERT_TRUE(loader);
    loader->keep_only({field});
    auto rows = loader->text_rows(keys);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), all_rows->size());
    for (std::size_t i = 0; i < rows->size(); ++i)
      EXPECT_EQ((*rows)[i].fields.text(loader->wanted_slots()),
                dump_compact(project_item_fields((*all_rows)[i].fields, {field})));
  }
}

// A paths or ids listing writes its items with no record per row: the same
// bytes, in the keys' order, whatever the root and however the relative
// paths are written (empty parts, slashes at either end, odd bytes).
TEST_F(ItemTexts, WhereItemsAreTheBytesOfTheTextRows) {
  const std::vector<std::string> odd_paths{"/lead.wav", "trail/", "a//b.wav", "", "//", "./dot.wav", "x", "caf\xc3\xa9/\xff.wav"};
  SoundKeys asked = keys;
  for (std::size_t i = 0; i < odd_paths.size(); ++i) {
    const auto id = static_cast<std::int64_t>(900 + i);
    run_lib(kFoley, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) VALUES (" +
                        std::to_string(id) + ", " + sql_text(odd_paths[i]) + ", 'odd.wav', 'wav', 1, 1, 1)");
    asked.push_back({1, id});
  }
  // The first three keys stay in place and the rest are reversed, so the odd paths come early and
  // the order follows neither ids nor insertion.
  std::reverse(asked.begin() + 3, asked.end());
  asked.insert(asked.begin() + 1, SoundKey{1, 99999});  // gone
  asked.insert(asked.begin() + 4, SoundKey{0, 99999});  // a scratch item that is gone
  asked.push_back(asked.front());                        // twice in one batch
  // Only the root of library 1 changes. The loaders are created after the update and anew for each
  // field list, so none works with an earlier root.
  for (const char* root : {"/data/foley", "/data/foley/", "/", "", "/odd \"root\"\\", "/caf\xc3\xa9", "/bad\xff"}) {
    core("UPDATE libraries SET root_path = " + sql_text(root) + " WHERE id = 1");
    for (const char* fields : {"path", "id", "relative_path", "id,path,relative_path", "relative_path,path"}) {
      SCOPED_TRACE(dump_compact(SortedJson(root)) + " " + fields);
      auto text_loader = SoundRowLoader::load(*db, services().scratch);
      auto where_loader = SoundRowLoader::load(*db, services().scratch);
      ASSERT_TRUE(text_loader && where_loader);
      auto chosen = parse_fields_option({fields});
      ASSERT_TRUE(chosen);
      text_loader->keep_only(*chosen);
      where_loader->keep_only(*chosen);
      ASSERT_TRUE(where_loader->lists_only_where());
      auto rows = text_loader->text_rows(asked);
      ASSERT_TRUE(rows);
      std::string expected;
      // ends holds the length of the joined text after each item, without the comma that follows:
      // items of 10 and 12 bytes give 10 and 23.
      std::vector<std::size_t> ends;
      for (const auto& row : *rows) {
        if (!expected.empty()) expected += ',';
        expected += row.fields.text(text_loader->wanted_slots());
        ends.push_back(expected.size());
      }
      queries::WhereRows read;
      ASSERT_TRUE(where_loader->read_where_rows(asked, read));
      // The qualifier is needed: inside this test, plain ItemTexts names the fixture class.
      queries::ItemTexts got;
      where_loader->write_where_items(asked, read, got);
      EXPECT_EQ(got.joined, expected);
      EXPECT_EQ(got.ends, ends);
    }
  }
  // One field beyond the location ones is enough to rule out the shortcut, even with path among
  // them.
  auto loader = SoundRowLoader::load(*db, services().scratch);
  ASSERT_TRUE(loader);
  loader->keep_only({"path", "name"});
  EXPECT_FALSE(loader->lists_only_where());
}

// --all streams text; a first page answers with JSON values: the same items.
TEST_F(ItemTexts, StreamedItemsAreTheBytesOfAPagesItems) {
  struct Recorder final : QueryReply {
    Result<void, CmdError> single(const SortedJson& result) override {
      page = result;
      return {};
    }
    void start_list() override {}
    Result<void, CmdError> item(const SortedJson& item) override {
      // The mark makes the comparison fail if a streamed item arrives as a JSON value instead of
      // as text.
      texts.push_back("(a value) " + dump_compact(item));
      return {};
    }
    Result<void, CmdError> item_text(std::string text) override {
      texts.push_back(std::move(text));
      return {};
    }
    void end_meta(const SortedJson&) override {}
    SortedJson page;
    std::vector<std::string> texts;
  };
  auto ask = [&](FlagMap flags, std::vector<std::string> refs) {
    CmdRequest request;
    request.verb = "search";
    request.target = "sounds";
    request.refs = std::move(refs);
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    Recorder recorder;
    auto done = search_sounds_command(env, request, recorder);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to return
    // the recorder.
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    return recorder;
  };
  const auto& texts = awkward_texts();
  // The first case has no references and filters by name instead. The second mixes two awkward
  // paths, a scratch reference and a path that none of the rows added here has.
  for (const std::vector<std::string>& refs :
       {std::vector<std::string>{}, {"/data/foley/Odd/" + texts[2] + ".wav", "/data/foley/Odd/" + texts[6] + ".wav", "scratch:#3", "/nowhere.wav"}}) {
    for (const char* fields : {"all", "id,path,name,tags", "path", "id", "relative_path,id,path"}) {
      SCOPED_TRACE(std::string(fields) + (refs.empty() ? "" : ", path references"));
      FlagMap flags{{"in", {"library:Foley"}}, {"fields", {fields}}};
      if (refs.empty()) flags["where"] = {"name~.wav"};
      // Both calls work on a copy of the same flags and differ only in all against limit. The
      // limit of 1000 leaves ample room for the rows added here, so the page is not cut short.
      auto streamed = ask([&] { auto f = flags; f["all"] = {}; return f; }(), refs);
      auto page = ask([&] { auto f = flags; f["limit"] = {"1000"}; return f; }(), refs);
      ASSERT_TRUE(page.page.contains("items"));
      std::vector<std::string> expected;
      for (const auto& item : page.page["items"]) expected.push_back(dump_compact(item));
      // Without this, two empty lists would compare equal and the test would prove nothing.
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(streamed.texts, expected);
      if (!refs.empty()) {  // the paths' rows say which input they answer
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [](const std::string& t) { return t.find("\"match\":\"exact\"") != std::string::npos; }));
      }
    }
  }
}

}  // namespace
}  // namespace orvane::cli::queries::testing
