// export metadata: the file's bytes in each format, never replacing a file.
#include "cli_queries/export_metadata.h"

#include <fstream>
#include <sstream>

#include "cli/output.h"
#include "cli/sound_fields.h"
#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

// The bytes of one export of `items` (already projected to `fields`), as the
// export command's MetadataText hands them to its file.
std::string metadata_file_bytes(MetadataFormat format, const std::string& encoding, const std::vector<std::string>& fields,
                                const std::vector<SortedJson>& items, bool& replaced) {
  std::string bytes;
  MetadataText text(format, encoding, fields, [&](std::string_view piece) -> Result<void, std::error_code> {
    bytes.append(piece);
    return {};
  });
  for (const auto& item : items) (void)text.add(item);
  (void)text.finish(replaced);
  return bytes;
}

TEST(MetadataFile, BytesOfEachFormat) {
  const std::vector<std::string> fields{"name", "tags", "length_s"};
  const std::vector<SortedJson> items{{{"name", "a,\"b\".wav"}, {"tags", {"X/Y"}}, {"length_s", 1.5}},
                                      {{"name", "tab\there"}, {"length_s", nullptr}}};
  struct Case {
    const char* name;
    MetadataFormat format;
    std::string encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {"json", MetadataFormat::Json, "",
       "[\n{\"length_s\":1.5,\"name\":\"a,\\\"b\\\".wav\",\"tags\":[\"X/Y\"]},\n{\"length_s\":null,\"name\":\"tab\\there\"}\n]\n"},
      {"ndjson", MetadataFormat::Ndjson, "",
       "{\"length_s\":1.5,\"name\":\"a,\\\"b\\\".wav\",\"tags\":[\"X/Y\"]}\n{\"length_s\":null,\"name\":\"tab\\there\"}\n"},
      {"csv with bom", MetadataFormat::Csv, "",
       "\xEF\xBB\xBFname,tags,length_s\r\n\"a,\"\"b\"\".wav\",\"[\"\"X/Y\"\"]\",1.5\r\ntab\there,,\r\n"},
      {"csv utf8", MetadataFormat::Csv, "utf8", "name,tags,length_s\r\n\"a,\"\"b\"\".wav\",\"[\"\"X/Y\"\"]\",1.5\r\ntab\there,,\r\n"},
      {"tsv", MetadataFormat::Tsv, "utf8-bom", "name\ttags\tlength_s\na,\"b\".wav\t[\"X/Y\"]\t1.5\ntab\\there\t\t\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool replaced = false;
    EXPECT_EQ(metadata_file_bytes(c.format, c.encoding, fields, items, replaced), c.bytes);
  }
  bool replaced = false;
  EXPECT_EQ(metadata_file_bytes(MetadataFormat::Json, "", fields, {}, replaced), "[\n]\n");
  EXPECT_EQ(metadata_file_bytes(MetadataFormat::Ndjson, "", fields, {}, replaced), "");
}

// The metadata of sounds comes from files anyone can write: the export's CSV
// defuses a cell a spreadsheet would run, and its rows are the bytes
// `search sounds --format csv` prints for the same sounds.
TEST(MetadataFile, CsvCellsAreTheListingsCells) {
  const std::vector<std::string> fields{"name", "title", "tags", "rating"};
  const std::vector<SortedJson> items{
      {{"name", "=formula.wav"}, {"title", "-dash lead"}, {"tags", {"=X"}}, {"rating", 0}},
      {{"name", "+1.wav"}, {"title", "@SUM(A1), again"}, {"rating", -1}},
      {{"name", "plain.wav"}, {"title", "a=b"}, {"tags", SortedJson::array()}, {"rating", nullptr}},
  };
  const std::string rows =
      "name,title,tags,rating\r\n"
      "'=formula.wav,'-dash lead,\"[\"\"=X\"\"]\",0\r\n"
      "'+1.wav,\"'@SUM(A1), again\",,-1\r\n"
      "plain.wav,a=b,[],\r\n";
  bool replaced = false;
  EXPECT_EQ(metadata_file_bytes(MetadataFormat::Csv, "utf8", fields, items, replaced), rows);

  struct Buffer final : ByteOutput {
    Result<void, std::string> write(std::string_view bytes) override {
      text.append(bytes);
      return {};
    }
    Result<void, std::string> flush() override { return {}; }
    std::string text;
  } listed;
  ParsedCommand command;
  command.spec = find_command("search", "sounds");
  command.client_flags["format"] = {"csv"};
  command.client_flags["encoding"] = {"utf8"};
  command.flags["fields"] = {"name,title,tags,rating"};
  ListOutput list(command, listed);
  for (const auto& item : items) ASSERT_TRUE(list.add(item));
  list.finish(SortedJson::object());
  EXPECT_EQ(listed.text, rows);
}

// Shift_JIS is converted a piece of whole lines at a time: an export of many
// megabytes gives the bytes the whole text converted at once would, composed
// characters and replaced ones included.
TEST(MetadataFile, ShiftJisInPiecesIsTheWholeTextConverted) {
  const std::vector<std::string> fields{"name"};
  std::vector<SortedJson> items;
  for (int i = 0; i < 80000; ++i)
    items.push_back({{"name", "雨の音_屋根〜_" + std::to_string(i) + (i % 997 == 0 ? "\u304b\u3099😀" : "")}});
  bool utf8_replaced = false, replaced = false, whole_replaced = false;
  const std::string utf8 = metadata_file_bytes(MetadataFormat::Csv, "utf8", fields, items, utf8_replaced);
  ASSERT_GT(utf8.size(), std::size_t{2} << 20) << "more than one piece";
  const auto whole = to_shift_jis(utf8, whole_replaced);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(metadata_file_bytes(MetadataFormat::Csv, "sjis", fields, items, replaced) == *whole);
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(whole_replaced);
}

class ExportMetadata : public QueryFixture {
 protected:
  // The guard refuses while a library's folder cannot be seen: give them real ones.
  ExportMetadata() {
    for (int id : {1, 2}) {
      auto root = tmp.path() / ("library" + std::to_string(id));
      std::filesystem::create_directories(root);
      core("UPDATE libraries SET root_path = '" + root.string() + "' WHERE id = " + std::to_string(id));
    }
  }
  Result<SortedJson, CmdError> ask(FlagMap flags) {
    SingleReply recorder;
    CmdRequest request;
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    env.data_folders = [this] { return std::vector<std::filesystem::path>{tmp.path() / "db_v5"}; };
    auto done = export_metadata_command(env, request, recorder);
    ORVANE_TRY(done);
    return recorder.got;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ExportMetadata, WritesANewFileAndNeverReplacesOne) {
  const auto out = tmp.path() / "out";
  std::filesystem::create_directories(out);
  FlagMap flags{{"in", {"library:Foley"}}, {"dest", {out.string()}}, {"format", {"ndjson"}}, {"fields", {"name"}}};
  auto dry = flags;
  dry["dry-run"] = {};
  auto planned = ask(dry);
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ((*planned)["dry_run"], true);
  EXPECT_EQ((*planned)["count"], 3);
  EXPECT_TRUE(std::filesystem::is_empty(out));

  auto first = ask(flags);
  ASSERT_TRUE(first) << first.error().message;
  const std::string path = (*first)["path"];
  EXPECT_EQ(std::filesystem::path(path).parent_path(), out);
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("orvane-metadata-", 0), 0u);
  EXPECT_EQ(read(path), "{\"name\":\"door.wav\"}\n{\"name\":\"drops.flac\"}\n{\"name\":\"rain_01.wav\"}\n");
  // A second export in the same second finds the name taken and numbers its own.
  auto second = ask(flags);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE((*second)["path"], path);
  EXPECT_EQ(read(path), "{\"name\":\"door.wav\"}\n{\"name\":\"drops.flac\"}\n{\"name\":\"rain_01.wav\"}\n");
}

// The file is written as its rows are read, batch by batch through a small
// buffer: its bytes are those of every row's item made into one text at once,
// in every format, past many batches and buffers, Shift_JIS pieces included.
TEST_F(ExportMetadata, TheFileWrittenAsItIsReadIsTheWholeText) {
  run_lib(kAmbience, "WITH RECURSIVE k(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM k WHERE i < 2599) "
                     "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                     "duration_ms, rating) SELECT i, 'bulk/' || i || '.wav', CASE i % 5 WHEN 0 THEN 'a,\"b\"' || i "
                     "WHEN 1 THEN '雨の音_' || i WHEN 2 THEN 'tab' || char(9) || 'line' || char(10) || char(1) || i "
                     "WHEN 3 THEN '=sum' || i ELSE 'plain ' || i || ' 😀' END || '.wav', 'wav', i, 1700000000, 1, i * 7, i % 6 FROM k;"
                     "INSERT INTO lib.file_metadata (file_id, key, value) SELECT id, 'description', "
                     "'a long take of the room, recorded close and far ' || id FROM lib.files");
  rebuild();
  const auto out = tmp.path() / "out";
  std::filesystem::create_directories(out);
  const std::vector<std::string> fields{"name", "description", "rating", "length_s", "tags", "loop"};
  // The items as the export makes them, all of them at once.
  auto evaluation = run({}, {{"in", {"library:Ambience"}}});
  ASSERT_TRUE(evaluation);
  auto loader = SoundRowLoader::load(*db, services().scratch);
  ASSERT_TRUE(loader);
  loader->keep_only(fields);
  auto rows = loader->rows(evaluation->keys);
  ASSERT_TRUE(rows);
  ASSERT_GT(rows->size(), 2000u);
  std::vector<SortedJson> items;
  for (auto& r : *rows) items.push_back(project_item_fields(std::move(r.fields), fields));
  struct Case {
    const char* format;
    const char* encoding;
    MetadataFormat as;
  } cases[] = {{"json", "", MetadataFormat::Json},         {"ndjson", "", MetadataFormat::Ndjson},
               {"tsv", "", MetadataFormat::Tsv},           {"csv", "utf8-bom", MetadataFormat::Csv},
               {"csv", "utf8", MetadataFormat::Csv},       {"csv", "sjis", MetadataFormat::Csv}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.encoding);
    auto done = ask({{"in", {"library:Ambience"}},
                     {"dest", {out.string()}},
                     {"format", {c.format}},
                     {"encoding", {c.encoding}},
                     {"fields", {"name,description,rating,length_s,tags,loop"}}});
    ASSERT_TRUE(done) << done.error().message;
    bool replaced = false;
    const std::string whole = metadata_file_bytes(c.as, c.encoding, fields, items, replaced);
    ASSERT_GT(whole.size(), std::size_t{8192} * 4);
    EXPECT_TRUE(read((*done)["path"]) == whole);
    EXPECT_EQ((*done)["count"], items.size());
    EXPECT_EQ(done->contains("warnings"), replaced) << "Shift_JIS lacks the emoji";
  }
  // Every field, tags, UCS and the library's own among them, in every format
  // (tsv and csv take their cells from the item's text as a listing does).
  auto all = parse_fields_option({"all"});
  ASSERT_TRUE(all);
  loader->keep_only(*all);
  auto all_rows = loader->rows(evaluation->keys);
  ASSERT_TRUE(all_rows);
  std::vector<SortedJson> all_items;
  for (auto& r : *all_rows) all_items.push_back(project_item_fields(std::move(r.fields), *all));
  for (const auto& [format, as] : {std::pair{"json", MetadataFormat::Json}, std::pair{"ndjson", MetadataFormat::Ndjson},
                                   std::pair{"tsv", MetadataFormat::Tsv}, std::pair{"csv", MetadataFormat::Csv}}) {
    SCOPED_TRACE(std::string(format) + " of every field");
    auto done = ask({{"in", {"library:Ambience"}}, {"dest", {out.string()}}, {"format", {format}}, {"fields", {"all"}}});
    ASSERT_TRUE(done) << done.error().message;
    bool replaced = false;
    EXPECT_TRUE(read((*done)["path"]) == metadata_file_bytes(as, "", *all, all_items, replaced));
  }
  // Nothing is left behind but the finished files.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) files += e.path().filename().string().rfind("orvane-metadata-", 0) == 0;
  EXPECT_EQ(files, std::size(cases) + 4);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator{}), std::size(cases) + 4);
}

TEST_F(ExportMetadata, RefusesTheDataFolderAndAMissingDest) {
  auto inside = ask({{"dest", {(tmp.path() / "db_v5").string()}}});
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error().code, "destRejected");
  EXPECT_EQ(inside.error().message,
            "cannot write to this folder: " + (tmp.path() / "db_v5").string() + " is inside the data folder of Orvane");
  auto missing = ask({{"in", {"library:Foley"}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "export metadata requires --dest <folder>");
  auto blank = ask({{"dest", {"  "}}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "--dest is empty");
}

}  // namespace
}  // namespace orvane::cli::queries::testing
