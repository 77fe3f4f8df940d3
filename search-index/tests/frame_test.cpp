#include "frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace orvane::search_index {
namespace {

using orvane::testing::read_text;
using orvane::testing::TempDir;
using orvane::testing::write_text;

std::string sealed(const Magic& magic, std::string_view payload, std::uint32_t value = 0) {
  PayloadWriter w;
  w.raw(payload.data(), payload.size());
  return *std::move(w).seal(magic, value);
}

// A file's header value and payload as one way of reading it gives them.
struct Read {
  std::uint64_t header_value = 0;
  std::string payload;
};
using ReadFn = Result<Read, IndexFileError> (*)(const std::filesystem::path&, const Magic&);

// Both ways of reading an index file, which must accept and refuse the same
// files with the same errors: into a buffer of its own, and mapped.
struct Reader {
  const char* name;
  ReadFn read;
};
const Reader kReaders[] = {
    {"read",
     [](const std::filesystem::path& path, const Magic& magic) -> Result<Read, IndexFileError> {
       ORVANE_TRY_ASSIGN(auto file, read_index_file(path, magic));
       return Read{file.header.header_value, file.payload};
     }},
    {"mapped",
     [](const std::filesystem::path& path, const Magic& magic) -> Result<Read, IndexFileError> {
       ORVANE_TRY_ASSIGN(auto file, map_index_file(path, magic));
       return Read{file.header.header_value, std::string(file.payload)};
     }},
};

TEST(IndexFrame, RefusesDamagedFiles) {
  const std::string good = sealed(kMagicColumns, "payload");
  auto with_byte = [&](std::size_t at, char value) {
    std::string s = good;
    s[at] = value;
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"47 bytes", std::string(47, 'x'), "ファイルが小さすぎる"},
      {"other kind", sealed(kMagicTags, "payload"), "magic 不一致: expected [79, 86, 78, 67], got [79, 86, 78, 84]"},
      {"magic byte", with_byte(3, 'Z'), "magic 不一致: expected [79, 86, 78, 67], got [79, 86, 78, 90]"},
      {"version", with_byte(4, 7), "version 不一致: expected 8, got 7 (rebuild フォールバック対象)"},
      {"payload byte", with_byte(50, '!'), "SHA-256 不一致 (ファイル破損、rebuild フォールバック対象)"},
      // A hash that stopped one byte short would let this one through.
      {"last payload byte", with_byte(good.size() - 1, 'D'),
       "SHA-256 不一致 (ファイル破損、rebuild フォールバック対象)"},
      {"first payload byte", with_byte(48, 'P'),
       "SHA-256 不一致 (ファイル破損、rebuild フォールバック対象)"},
      {"trailing byte", good + "x", "SHA-256 不一致 (ファイル破損、rebuild フォールバック対象)"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_text(dir / "f.bin", c.bytes);
    for (const Reader& reader : kReaders) {
      SCOPED_TRACE(std::string(c.name) + ", " + reader.name);
      auto read = reader.read(dir / "f.bin", kMagicColumns);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, IndexFileErrorKind::InvalidData);
      EXPECT_EQ(read.error().message, c.message);
    }
  }
}

// A folder in place of an index file threw out of the reader and aborted every
// start; it is damage like any other, and the index is rebuilt.
TEST(IndexFrame, AFolderInPlaceOfTheFileIsReportedNotThrown) {
  TempDir dir;
  std::filesystem::create_directories(dir / "f.bin");
  // A pipe with no writer would block a reader for ever; a link to an
  // endless device would fill memory. Both are refused before reading.
  ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.bin");
  for (const Reader& reader : kReaders) {
    for (const char* name : {"f.bin", "pipe.bin", "zero.bin"}) {
      SCOPED_TRACE(std::string(name) + ", " + reader.name);
      auto special = reader.read(dir / name, kMagicColumns);
      ASSERT_FALSE(special);
      EXPECT_EQ(special.error().kind, IndexFileErrorKind::InvalidData) << special.error().message;
    }
    auto missing = reader.read(dir / "none.bin", kMagicColumns);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, IndexFileErrorKind::Io);
  }
}

TEST(IndexFrame, WritesHeaderAndReadsBack) {
  TempDir dir;
  ASSERT_TRUE(write_index_payload_for_tests(dir / "search_index.bin", kMagicSearch, 42, ""));
  const std::string bytes = read_text(dir / "search_index.bin");
  ASSERT_EQ(bytes.size(), 48u) << "an empty payload is the header alone";
  EXPECT_EQ(bytes.substr(0, 4), "OVNS");
  EXPECT_EQ(bytes[4], 8);
  EXPECT_EQ(bytes[8], 42);
  // SHA-256 of no bytes.
  EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 0xe3);
  EXPECT_EQ(static_cast<unsigned char>(bytes[47]), 0x55);
  const std::string rows("rows\0and more", 13);
  ASSERT_TRUE(write_index_payload_for_tests(dir / "column_store.bin", kMagicColumns, 7, rows));
  for (const Reader& reader : kReaders) {
    SCOPED_TRACE(reader.name);
    auto read = reader.read(dir / "search_index.bin", kMagicSearch);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->header_value, 42u);
    EXPECT_TRUE(read->payload.empty());
    auto full = reader.read(dir / "column_store.bin", kMagicColumns);
    ASSERT_TRUE(full) << full.error().message;
    EXPECT_EQ(full->header_value, 7u);
    EXPECT_EQ(full->payload, rows);
  }
}

// A mapped payload stays readable while its file is replaced, as every save
// replaces it, and wherever the mapping is moved to.
TEST(IndexFrame, AMappedPayloadOutlivesItsFilesReplacement) {
  TempDir dir;
  const std::string payload(3 * 4096 + 17, 'a');
  ASSERT_TRUE(write_index_payload_for_tests(dir / "text_cache.bin", kMagicText, 1, payload));
  auto mapped = map_index_file(dir / "text_cache.bin", kMagicText);
  ASSERT_TRUE(mapped) << mapped.error().message;
  ASSERT_TRUE(write_index_payload_for_tests(dir / "text_cache.bin", kMagicText, 2, std::string(10, 'b')));
  MappedIndexFile moved = std::move(*mapped);
  MappedIndexFile kept;
  kept = std::move(moved);
  EXPECT_EQ(kept.header.header_value, 1u);
  EXPECT_EQ(kept.payload, payload);
  EXPECT_TRUE(moved.bytes.view().empty()) << "a moved-from mapping unmaps nothing twice";
}

TEST(IndexFrame, OverwriteLeavesOldOrNewFile) {
  TempDir dir;
  ASSERT_TRUE(write_index_payload_for_tests(dir / "a.bin", kMagicText, 1, "old"));
  // A write that fails (the target is a folder) leaves the old file whole.
  std::filesystem::create_directory(dir / "sub.bin");
  EXPECT_FALSE(write_index_payload_for_tests(dir / "sub.bin", kMagicText, 1, "x"));
  ASSERT_TRUE(write_index_payload_for_tests(dir / "a.bin", kMagicText, 2, "new"));
  auto read = read_index_file(dir / "a.bin", kMagicText);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->payload, "new");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path().filename() == "a.bin" || entry.path().filename() == "sub.bin")
        << "no temporary file is left: " << entry.path();
  }
}

TEST(PayloadPrimitives, LimitsAndShortReads) {
  auto u32_bytes = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  {
    std::string p = u32_bytes(2'000'000'001);
    PayloadCursor c(p);
    auto s = c.str();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "blob サイズ上限超過: 2000000001 bytes (上限: 2000000000, ctx: read_str)");
  }
  {
    std::string p = u32_bytes(2'000'000'000);
    PayloadCursor c(p);
    auto s = c.str();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, IndexFileErrorKind::ShortRead) << "the limit passes, the bytes are missing";
  }
  EXPECT_TRUE(check_entry_count(10'000'000, "x"));
  auto over = check_entry_count(10'000'001, "column_store.count");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "エントリ数が上限超過: 10000001 (上限: 10000000, ctx: column_store.count)");
  {
    std::string p = "ab";
    PayloadCursor c(p);
    auto v = c.u32();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "failed to fill whole buffer");
    EXPECT_EQ(c.remaining(), 0u);
  }
  {
    std::string p = u32_bytes(2) + "\xff\xfe";
    PayloadCursor c(p);
    auto s = c.str();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, IndexFileErrorKind::InvalidData);
  }
}

TEST(PayloadPrimitives, BitmapsRoundTripInTheFormWithoutRuns) {
  RowSet dense;
  dense.addRange(0, 70000);  // one full bitmap container and an array tail
  dense.runOptimize();       // runs must be expanded by the writer
  RowSet sparse;
  for (std::uint32_t v : {1u, 5u, 70000u, 4000000000u}) sparse.add(v);
  // A short run ending at a container's last value: expanding it through the
  // bitmap library's own call wrote past its buffer and crashed large saves.
  RowSet run_at_container_end;
  run_at_container_end.addRange(65500, 65536);
  run_at_container_end.addRange(2 * 65536 - 3, 2 * 65536);
  run_at_container_end.runOptimize();
  for (const RowSet* set : {&dense, &sparse, &run_at_container_end}) {
    std::string bytes;
    write_bitmap(bytes, *set);
    std::uint32_t cookie;
    std::memcpy(&cookie, bytes.data() + 4, 4);
    EXPECT_EQ(cookie, 12346u);
    PayloadCursor c(bytes);
    auto back = c.bitmap();
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *set);
    EXPECT_EQ(c.remaining(), 0u);
  }
  // The reader accepts bitmaps with run containers too.
  std::string runs(4, '\0');
  std::string body(dense.getSizeInBytes(true), '\0');
  dense.write(body.data(), true);
  auto length = static_cast<std::uint32_t>(body.size());
  std::memcpy(runs.data(), &length, 4);
  runs += body;
  PayloadCursor c(runs);
  auto back = c.bitmap();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, dense);

  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  auto with_length = [](std::string body_bytes) {
    auto n = static_cast<std::uint32_t>(body_bytes.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + body_bytes;
  };
  const Case bad[] = {
      {"unknown cookie", with_length(std::string("\x01\x02\x03\x04\0\0\0\0", 8)), "unknown cookie value"},
      {"empty body", with_length(""), "failed to fill whole buffer"},
      {"cut short", with_length(std::string("\x3a\x30\0\0\x01\0\0\0", 8)), "failed to fill whole buffer"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    PayloadCursor bc(b.bytes);
    auto r = bc.bitmap();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, b.message);
  }
}

// Bitmaps whose bytes are all there but whose containers lie about their
// contents; the library's own reader accepted them and crashed on first use.
TEST(PayloadPrimitives, BitmapsWithInconsistentContainersAreRefused) {
  auto u16 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // No-run form: cookie, count, (key, card - 1) pairs, offsets, containers.
  auto no_runs = [&](std::vector<std::pair<std::uint32_t, std::uint32_t>> keys, std::string containers) {
    std::string b = u32(12346) + u32(static_cast<std::uint32_t>(keys.size()));
    for (auto [key, card] : keys) b += u16(key) + u16(card - 1);
    for (std::size_t i = 0; i < keys.size(); ++i) b += u32(0);
    return b + containers;
  };
  // Run form with one run container.
  auto one_run_container = [&](std::uint32_t card, std::vector<std::pair<std::uint32_t, std::uint32_t>> runs) {
    std::string b = u32(12347) + std::string(1, '\x01') + u16(0) + u16(card - 1) + u16(static_cast<std::uint32_t>(runs.size()));
    for (auto [start, length] : runs) b += u16(start) + u16(length - 1);
    return b;
  };
  auto with_length = [&](const std::string& body) { return u32(static_cast<std::uint32_t>(body.size())) + body; };
  std::string bits_5000(8192, '\0');
  for (int i = 0; i < 5000 / 8; ++i) bits_5000[static_cast<std::size_t>(i)] = '\xff';

  struct Case {
    const char* name;
    std::string body;
    bool valid;
  };
  const Case cases[] = {
      {"two arrays", no_runs({{0, 2}, {3, 1}}, u16(1) + u16(9) + u16(4)), true},
      {"bitmap of 5000", no_runs({{0, 5000}}, bits_5000), true},
      {"runs", one_run_container(15, {{0, 5}, {10, 10}}), true},
      {"keys out of order", no_runs({{3, 1}, {0, 1}}, u16(1) + u16(1)), false},
      {"array values out of order", no_runs({{0, 2}}, u16(9) + u16(1)), false},
      {"array value repeated", no_runs({{0, 2}}, u16(9) + u16(9)), false},
      {"bitmap with more bits than stated", no_runs({{0, 4097}}, bits_5000), false},
      {"run past 65535", one_run_container(11, {{65530, 11}}), false},
      {"overlapping runs", one_run_container(20, {{0, 10}, {5, 10}}), false},
      {"runs adding up to another count", one_run_container(7, {{0, 5}}), false},
      {"no runs in a run container", one_run_container(1, {}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = with_length(c.body);
    PayloadCursor cursor(bytes);
    auto read = cursor.bitmap();
    EXPECT_EQ(static_cast<bool>(read), c.valid) << (read ? "" : read.error().message);
    if (!c.valid && !read) {
      EXPECT_EQ(read.error().kind, IndexFileErrorKind::InvalidData);
    }
  }
}

TEST(PayloadPrimitives, WritersRefuseWhatReadersWouldRefuse) {
  PayloadWriter w;
  w.count(10'000'001, "tag_index.tags");
  auto sealed_file = std::move(w).seal(kMagicTags, 0);
  ASSERT_FALSE(sealed_file);
  EXPECT_EQ(sealed_file.error().message,
            "エントリ数が上限超過: 10000001 (上限: 10000000, ctx: tag_index.tags)");
  PayloadWriter bad_text;
  bad_text.str("\xff");
  EXPECT_FALSE(std::move(bad_text).seal(kMagicTags, 0));
}

TEST(GlobalMeta, LaysOutRowsAndVouchesForTheCount) {
  TempDir dir;
  auto entries = layout_entries({"a", "b", "c"}, {10, 0, 5}, {1, 2, 0});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].first_row, 10u);
  EXPECT_EQ(entries[2].first_row, 10u);
  ASSERT_TRUE(save_global_meta(dir.path() / "index", entries));
  auto back = load_global_meta(dir.path() / "index");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);

  ASSERT_TRUE(save_global_meta(dir.path() / "empty", {}));
  EXPECT_EQ(read_text(dir.path() / "empty" / "global-meta.bin").size(), 48u);
  EXPECT_TRUE(load_global_meta(dir.path() / "empty")->empty());

  // The count sits in the header, outside the checksum. A count changed there
  // is refused both ways: too many runs short, too few leaves bytes over.
  const auto path = dir.path() / "index" / "global-meta.bin";
  const std::string original = read_text(path);
  for (char count : {'\x04', '\x02'}) {
    std::string damaged = original;
    damaged[8] = count;
    write_text(path, damaged);
    auto loaded = load_global_meta(dir.path() / "index");
    EXPECT_FALSE(loaded) << "header count " << int(count);
  }
}

}  // namespace
}  // namespace orvane::search_index
