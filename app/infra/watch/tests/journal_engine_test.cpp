/*
 * Runs JournalEngine against a scripted volume journal and an in-memory store, so the outcomes of
 * attach, poll and acknowledge can be checked without a real device. Tests queue raw journal
 * output built by put_record and read_output; the engine opens a volume through ScriptedSource and
 * reads that queue through a proxy. A library needs its folder table and read position in
 * MemoryStore before attach, otherwise it starts with a gap. Times are plain numbers passed to
 * poll, so no test waits on a clock.
 */
#include "watch/journal_engine.h"

#include <gtest/gtest.h>

#include <deque>

namespace orvane::infra::watch {
namespace {

// One journal record as the system writes it (version 2, 64 bytes here).
void put_record(std::vector<std::uint8_t>& out, std::uint64_t frn, std::uint64_t parent, bool dir,
                std::uint32_t length = 64) {
  const std::size_t at = out.size();
  // The buffer grows by at least 64 bytes even when a smaller length is claimed, so the field
  // writes below stay in range. A length of 40 therefore gives a record that says 40 but occupies
  // 64 bytes.
  out.resize(at + std::max<std::uint32_t>(length, 64), 0);
  // Writes the low n bytes of v in little-endian order, at an offset counted from this record's
  // start rather than the buffer's.
  auto put = [&](std::size_t off, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + off + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, length, 4);
  put(8, frn, 8);
  put(16, parent, 8);
  put(52, dir ? 0x10 : 0x20, 4);
}

// Lays out one read result: the next position as 8 little-endian bytes, then the packed records.
// The first record therefore always sits at offset 8.
std::vector<std::uint8_t> read_output(std::int64_t next, std::vector<std::uint8_t> records = {}) {
  std::vector<std::uint8_t> out;
  out.reserve(8 + records.size());
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(next) >> (8 * i)));
  for (std::uint8_t b : records) out.push_back(b);
  return out;
}

// A journal that answers from a script.
struct ScriptedVolume final : JournalVolume {
  JournalInfo info{0xAA, 100, 1000};
  bool query_fails = false;
  // Each read takes one entry from the front, either output bytes or an error, so the queue order
  // is the order the engine sees.
  std::deque<Result<std::vector<std::uint8_t>, std::string>> reads;
  int read_calls = 0;
  Result<JournalInfo, std::string> query() override {
    if (query_fails) return unexpected(std::string("device gone"));
    return info;
  }
  Result<std::vector<std::uint8_t>, std::string> read(std::int64_t start, std::uint64_t) override {
    ++read_calls;
    // With the script used up, the answer is the caller's own start position and no records,
    // meaning the journal has nothing further.
    if (reads.empty()) return read_output(start);
    auto r = std::move(reads.front());
    reads.pop_front();
    return r;
  }
};

struct ScriptedSource final : JournalSource {
  std::map<std::string, ScriptedVolume*> volumes;
  int opens = 0;
  // The key is the single drive letter, so "D:/a" and "D:/b" both give "D" and share a volume. A
  // path without a colon in second place, such as "/mnt/sfx", has no key.
  std::optional<std::string> volume_of(const std::filesystem::path& root) override {
    auto s = root.string();
    if (s.size() >= 2 && s[1] == ':') return s.substr(0, 1);
    return std::nullopt;
  }
  Result<std::unique_ptr<JournalVolume>, std::string> open(const std::string& key) override {
    // Counted before the lookup, so failed opens are included.
    ++opens;
    auto it = volumes.find(key);
    if (it == volumes.end()) return unexpected(std::string("no such volume"));
    // The engine owns the handle; the test keeps watching the same script.
    struct Proxy final : JournalVolume {
      ScriptedVolume* v;
      explicit Proxy(ScriptedVolume* p) : v(p) {}
      Result<JournalInfo, std::string> query() override { return v->query(); }
      Result<std::vector<std::uint8_t>, std::string> read(std::int64_t s, std::uint64_t j) override {
        return v->read(s, j);
      }
    };
    // The proxy holds a plain pointer, so the ScriptedVolume must outlive the engine that owns the
    // proxy.
    return std::unique_ptr<JournalVolume>(new Proxy(it->second));
  }
};

struct MemoryStore final : JournalStore {
  std::map<std::string, std::optional<std::uint64_t>> missing;
  std::map<std::string, std::map<std::uint64_t, std::string>> frns;
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>> positions;
  bool save_fails = false;
  Result<std::optional<std::uint64_t>, std::string> load_dir_frn_missing(const std::string& u) override {
    // Indexing an unknown library creates an empty optional, which reads as no missing directories
    // recorded.
    return missing[u];
  }
  Result<std::map<std::uint64_t, std::string>, std::string> load_dir_frns(const std::string& u) override {
    return frns[u];
  }
  Result<std::optional<std::pair<std::uint64_t, std::int64_t>>, std::string> load_usn_position(
      const std::string& u) override {
    auto it = positions.find(u);
    // An absent position is a successful result holding an empty optional, kept distinct from a
    // store error.
    if (it == positions.end()) return std::optional<std::pair<std::uint64_t, std::int64_t>>();
    return std::optional(it->second);
  }
  Result<void, std::string> save_usn_position(const std::string& u, std::uint64_t j,
                                              std::int64_t usn) override {
    if (save_fails) return unexpected(std::string("disk full"));
    positions[u] = {j, usn};
    return {};
  }
};

struct JournalFixture : ::testing::Test {
  ScriptedVolume d;
  ScriptedSource source;
  MemoryStore store;
  // Declared last, so it is built after the source and store it refers to and destroyed before
  // them and the scripted volume. The 100 is the poll interval.
  JournalEngine engine{source, store, 100};
  JournalFixture() { source.volumes["D"] = &d; }
  // Stores a root folder (10, empty path) and one subfolder (11, "sub"). The default position 500
  // lies within the scripted journal's 100 to 1000 and carries its id 0xAA, so attach finds no
  // gap.
  void known_library(const std::string& uuid, std::int64_t usn = 500) {
    store.frns[uuid] = {{10, ""}, {11, "sub"}};
    store.positions[uuid] = {0xAA, usn};
  }
};

TEST_F(JournalFixture, AttachDecidesTheGapReason) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint64_t, std::int64_t>> position;
    bool frns;
    std::optional<std::string> gap;
  };
  // A gap does not make attach fail; it is reported in the result. Both ends of the range are
  // accepted: 100 and 1000 resume, while 99 and 1001 are gaps. The first case has a usable
  // position, yet the absent folder table alone decides its reason.
  const Case cases[] = {
      {"no table", std::pair<std::uint64_t, std::int64_t>{0xAA, 500}, false, "dir FRN 表なし (初回)"},
      {"no position", std::nullopt, true, "ジャーナル読み取り位置なし (初回)"},
      {"journal replaced", std::pair<std::uint64_t, std::int64_t>{0xBB, 500}, true,
       "journal_id 変化 (保存 0x00000000000000bb → 現在 0x00000000000000aa)"},
      {"too old", std::pair<std::uint64_t, std::int64_t>{0xAA, 99}, true,
       "USN too old (保存 99 < first 100) = ジャーナルラップ"},
      {"first is fine", std::pair<std::uint64_t, std::int64_t>{0xAA, 100}, true, std::nullopt},
      {"next is fine", std::pair<std::uint64_t, std::int64_t>{0xAA, 1000}, true, std::nullopt},
      {"future", std::pair<std::uint64_t, std::int64_t>{0xAA, 1001}, true,
       "保存 USN が未来 (保存 1001 > next 1000)"},
  };
  std::uint32_t id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh id and uuid per case keep stored state from leaking into the next one.
    const std::string uuid = "u" + std::to_string(id);
    if (c.frns) store.frns[uuid] = {{10, ""}};
    if (c.position) store.positions[uuid] = *c.position;
    auto r = engine.attach(id, uuid, "D:/sfx");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->gap_reason, c.gap);
    ++id;
  }
  EXPECT_EQ(engine.volume_count_for_tests(), 1u);
  // All seven attaches resolve to "D", so the handle is opened once and reused.
  EXPECT_EQ(source.opens, 1);
}

TEST_F(JournalFixture, AttachFailures) {
  store.missing["u1"] = 3;
  auto r = engine.attach(1, "u1", "D:/sfx");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "dir FRN を採取できなかったディレクトリが 3 件ある (配下の変更を USN で解決できない)");
  EXPECT_EQ(engine.attach(2, "u2", "/mnt/sfx").error(), "ドライブレターが解決できないルート");
  EXPECT_EQ(engine.attach(3, "u3", "E:/x").error(), "ボリュームを開けない: no such volume");
  // Here the open succeeds and the query after it fails, so the count of 0 below also shows that a
  // volume opened for a failed attach is not kept.
  d.query_fails = true;
  EXPECT_EQ(engine.attach(4, "u4", "D:/x").error(), "ジャーナル照会に失敗: device gone");
  EXPECT_EQ(engine.volume_count_for_tests(), 0u);
}

TEST_F(JournalFixture, RecordsBecomeDirtyFoldersOrWholeLibraryChanges) {
  known_library("u1");
  ASSERT_TRUE(engine.attach(1, "u1", "D:/sfx"));
  std::vector<std::uint8_t> files;
  // Three files share parent 11, so they collapse into the single folder "sub" in one event.
  for (int i = 0; i < 3; ++i) put_record(files, 100 + i, 11, false);
  put_record(files, 200, 999, false);  // another library's folder: ignored
  d.reads.push_back(read_output(1100, files));
  auto events = engine.poll(100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, JournalEvent::Kind::DirtyDirs);
  EXPECT_EQ(events[0].dirs, std::set<std::string>{"sub"});

  std::vector<std::uint8_t> rename;
  // This record's own number, 11, is a known folder, so the tree itself changed. The file record
  // after it yields no separate DirtyDirs event, because the whole library is already dirty.
  put_record(rename, 11, 10, true);
  put_record(rename, 101, 11, false);
  d.reads.push_back(read_output(1200, rename));
  events = engine.poll(200);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, JournalEvent::Kind::LibraryDirty);
  EXPECT_EQ(events[0].reason, "ディレクトリ構造の変更");
}

TEST_F(JournalFixture, PollsOnlyAfterTheInterval) {
  known_library("u1");
  ASSERT_TRUE(engine.attach(1, "u1", "D:/sfx"));
  EXPECT_EQ(engine.next_poll_due(), 100u);
  engine.poll(100);
  const int reads = d.read_calls;
  // The poll at 100 puts the next one at 200, so 150 must return nothing and leave the read count
  // unchanged.
  EXPECT_TRUE(engine.poll(150).empty());
  EXPECT_EQ(d.read_calls, reads);
}

TEST_F(JournalFixture, CorruptRecordIsAGapForEveryLibraryOfTheVolume) {
  known_library("u1");
  known_library("u2");
  ASSERT_TRUE(engine.attach(1, "u1", "D:/a"));
  ASSERT_TRUE(engine.attach(2, "u2", "D:/b"));
  std::vector<std::uint8_t> good, bad;
  put_record(good, 100, 11, false);
  d.reads.push_back(read_output(1100, good));
  // Claims 40 bytes, which the parser rejects. The expected message follows from the layout:
  // offset 8 is just past the position, and 8 + 64 gives 72 bytes.
  put_record(bad, 101, 11, false, 40);
  d.reads.push_back(read_output(1200, bad));
  auto events = engine.poll(100);
  // One poll consumes both reads, and the gap replaces the dirty folder found in the first: each
  // library gets just one event.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.kind, JournalEvent::Kind::Gap);
    EXPECT_EQ(e.reason, "USN 読み取りエラー: 破損 USN レコード (RecordLength=40, offset=8, bytes=72)");
  }
}

TEST_F(JournalFixture, LostVolumeDropsItsLibraries) {
  known_library("u1");
  ASSERT_TRUE(engine.attach(1, "u1", "D:/a"));
  d.reads.push_back(unexpected(std::string("read failed")));
  // The failing query after the failed read is what makes this a lost volume. The library is then
  // dropped, and with no volume left there is no next poll time.
  d.query_fails = true;
  auto events = engine.poll(100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, JournalEvent::Kind::VolumeLost);
  EXPECT_EQ(events[0].reason, "ボリューム D: の USN 照会に失敗: device gone");
  EXPECT_FALSE(engine.contains(1));
  EXPECT_FALSE(engine.next_poll_due());
}

TEST_F(JournalFixture, JournalReplacedWhileAttachingGivesEveryLibraryAGap) {
  known_library("u1");
  ASSERT_TRUE(engine.attach(1, "u1", "D:/a"));
  d.info.journal_id = 0xCC;
  store.frns["u2"] = {{20, ""}};
  // This position matches the new journal id, yet u2 gets a gap as well, since the change is found
  // on the shared volume and applies to both libraries. The gaps arrive with the next poll, not
  // from attach.
  store.positions["u2"] = {0xCC, 900};
  ASSERT_TRUE(engine.attach(2, "u2", "D:/b"));
  auto events = engine.poll(100);
  int gaps = 0;
  for (const auto& e : events) {
    if (e.kind == JournalEvent::Kind::Gap) {
      ++gaps;
      EXPECT_EQ(e.reason,
                "journal_id 変化を attach 時に検知 (0x00000000000000aa → 0x00000000000000cc)");
    }
  }
  EXPECT_EQ(gaps, 2);
}

TEST_F(JournalFixture, TwoLibrariesShareOneVolumeHandle) {
  known_library("u1");
  known_library("u2");
  ASSERT_TRUE(engine.attach(1, "u1", "D:/a"));
  ASSERT_TRUE(engine.attach(2, "u2", "D:/b"));
  // The handle stays while a library still uses it and goes when the last one detaches.
  engine.detach(1);
  EXPECT_EQ(engine.volume_count_for_tests(), 1u);
  engine.detach(2);
  EXPECT_EQ(engine.volume_count_for_tests(), 0u);
}

TEST_F(JournalFixture, AcknowledgedPositionsAreStoredAndReloadCanRefuse) {
  known_library("u1", 500);
  ASSERT_TRUE(engine.attach(1, "u1", "D:/a"));
  std::vector<std::uint8_t> recs;
  put_record(recs, 100, 11, false);
  d.reads.push_back(read_output(1100, recs));
  engine.poll(100);
  // Not yet acknowledged: a restart now must re-read from 500.
  engine.persist_positions();
  EXPECT_EQ(store.positions["u1"].second, 500);
  // Set after attach, so it is first met when acknowledge reloads the folder table. The refusal
  // comes back as false, but the position still moves from 500 to 1100.
  store.missing["u1"] = 1;
  EXPECT_FALSE(engine.acknowledge(1, true, std::nullopt));
  EXPECT_EQ(store.positions["u1"].second, 1100);  // the position was still written
}

TEST(ParseJournalRead, ShortOutputsHaveNoRecords) {
  // Fewer than 8 bytes cannot hold a position, yet parsing still succeeds and just leaves next_usn
  // empty. Exactly 8 bytes give a position and no records.
  EXPECT_FALSE(parse_journal_read({1, 2, 3})->next_usn);
  auto only_position = parse_journal_read(read_output(42));
  ASSERT_TRUE(only_position);
  EXPECT_EQ(only_position->next_usn, 42);
  EXPECT_TRUE(only_position->records.empty());
}

}  // namespace
}  // namespace orvane::infra::watch
