// Scan requests, the queue and the scan job through the dispatcher.
#include "library_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "catalogue_holder.h"
#include "test_support/eventually.h"
#include "database/libraries.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/op_index_told.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_marker.h"
#include "domain_library/scan_queue.h"
#include "domain_scratch/scratch_store.h"
#include "scan/library_mutation.h"
#include "domain_search_testing/db_index_feeder.h"
#include "audio_core/decoder_library.h"
#include "test_support/cut_audio.h"
#include "test_support/damaged_audio.h"
#include "test_support/length_fixtures.h"
#include "test_support/log_capture.h"

namespace orvane::commands::library::testing {
namespace {

using domain::search::testing::DbIndexFeeder;

std::vector<std::string> phases(const std::vector<json::Json>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r["phase"]);
  return out;
}

TEST_F(LibraryCommandsTest, QueueRunsRequestsInOrderAndRefusesDuplicates) {
  std::uint32_t ids[3];
  for (int i = 0; i < 3; ++i) ids[i] = register_folder(make_tree("lib" + std::to_string(i), 3));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(scan(ids[i], 10 + i).ok);

  Outcome busy = call("list_scan_busy_libraries", json::Json::object());
  EXPECT_EQ(busy.value, json::Json({ids[0], ids[1], ids[2]}));
  Outcome again = scan(ids[1], 99);
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.value, "library " + std::to_string(ids[1]) + " is already being scanned (or queued)");
  EXPECT_TRUE(host->records(99).empty());  // a refused request sends nothing
  Outcome missing = scan(777, 98);
  EXPECT_EQ(missing.value, "no library has the id 777: it no longer exists, or never did");

  start_worker();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host->wait_final(10 + i)["phase"], "done");
  // One job at a time, in arrival order: each request ends before the next starts.
  std::vector<std::pair<std::uint32_t, std::string>> seen;
  for (const auto& r : host->all_progress()) seen.emplace_back(r["libraryId"].get<std::uint32_t>(), r["phase"]);
  std::size_t pos = 0;
  for (std::uint32_t id : ids) {
    while (pos < seen.size() && seen[pos].second == "queued") ++pos;
    for (; pos < seen.size() && seen[pos].second != "done"; ++pos) {
      if (seen[pos].second != "queued") {
        EXPECT_EQ(seen[pos].first, id);
      }
    }
    ++pos;
  }
  auto first = phases(host->records(10));
  EXPECT_EQ(first.front(), "queued");
  EXPECT_EQ(first[1], "scanning");
  EXPECT_EQ(first[first.size() - 2], "rebuilding");
  EXPECT_EQ(first.back(), "done");
  EXPECT_EQ(host->records(10).back()["total"], 3);
  // Accepted again once the first request has ended.
  wait_idle();
  EXPECT_TRUE(scan(ids[1], 20).ok);
  EXPECT_EQ(host->wait_final(20)["phase"], "done");
}

// Audio files whose names are not UTF-8 cannot be catalogued; the record
// that ends the scan counts them and shows them, the other files are listed.
TEST_F(LibraryCommandsTest, NamesThatAreNotUtf8AreCountedInTheFinalRecord) {
  auto root = make_tree("old-archive", 2);
  const std::string wav = orvane::testing::wav_bytes(800, 8000);
  for (const char* name : {"a/take\xff.wav", "a/\xfe\xfd.wav"}) {
    const int fd = ::open((root / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
    ::close(fd);
  }
  std::uint32_t id = register_folder(root);
  start_worker();
  ASSERT_TRUE(scan(id, 1).ok);
  json::Json done = host->wait_final(1);
  ASSERT_EQ(done["phase"], "done") << done.dump();
  EXPECT_EQ(done["invalidNameCount"], 2);
  std::vector<std::string> shown = done["invalidNames"];
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"a/take\xEF\xBF\xBD.wav", "a/\xEF\xBF\xBD\xEF\xBF\xBD.wav"}));
  wait_idle();
  Outcome list = call("list_libraries", json::Json::object());
  ASSERT_TRUE(list.ok) << list.value.dump();
  EXPECT_EQ(list.value[0]["fileCount"], 2);
  // A scan that leaves nothing out ends with the record's six fields only.
  scanned_library("clean", 1, 2);
  json::Json clean = host->wait_final(2);
  EXPECT_EQ(clean["phase"], "done");
  EXPECT_EQ(clean.size(), 6u) << clean.dump();
}

// A WAV file of 100 ms whose samples are in the encoding `tag` (7 µ-law,
// 0x11 IMA ADPCM): the reader refuses both.
std::string wav_encoded(std::uint16_t tag) {
  auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  const std::string fmt = le(tag, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2);
  const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(800, 4) + std::string(800, '\x7f');
  return "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;
}

// Files the readers refuse are named with the reader's words where the scan
// ends, and the library counts only what it registered.
TEST_F(LibraryCommandsTest, RefusedFilesAreNamedWithTheirReasonsAndNotCounted) {
  auto root = make_tree("field", 3);
  orvane::testing::write_text(root / "a" / "ulaw.wav", wav_encoded(0x0007));
  orvane::testing::write_text(root / "a" / "adpcm.wav", wav_encoded(0x0011));
  std::uint32_t id = register_folder(root);
  orvane::testing::LogCapture log;
  start_worker();
  ASSERT_TRUE(scan(id, 1).ok);
  json::Json done = host->wait_final(1);
  ASSERT_EQ(done["phase"], "done") << done.dump();
  EXPECT_EQ(done["total"], 3) << "the files registered";
  EXPECT_EQ(done["refusedCount"], 2);
  EXPECT_EQ(done["refused"].dump(),
            R"([{"path":"a/adpcm.wav","reason":"未対応フォーマット: AudioFormat 0x0011 は未対応です"},)"
            R"({"path":"a/ulaw.wav","reason":"未対応フォーマット: AudioFormat 0x0007 は未対応です"}])");
  wait_idle();
  Outcome list = call("list_libraries", json::Json::object());
  ASSERT_TRUE(list.ok) << list.value.dump();
  EXPECT_EQ(list.value[0]["fileCount"], 3);
  EXPECT_EQ(log.count("音声として読めないため登録しませんでした"), 2u) << log.text();
  EXPECT_EQ(log.count("AudioFormat 0x0007 は未対応です"), 1u) << log.text();
}

// Loading the decoder libraries fails while it lives, as on a machine without them.
struct DecoderLibraryHidden {
  DecoderLibraryHidden() { audio_core::g_decoder_library_hidden_for_tests = true; }
  ~DecoderLibraryHidden() { audio_core::g_decoder_library_hidden_for_tests = false; }
};

// Without the decoder libraries a file only decoding can measure (Ogg streams
// chained, `cat a.ogg b.ogg`) is refused for that reason, the one every
// compressed file's trouble here has, not as a format Orvane cannot read,
// while a plain Ogg beside it is registered, and an M4A cut short at the
// length it holds; once the libraries are back the next rescan takes the
// chained one in, as long as it decodes.
TEST_F(LibraryCommandsTest, AFileOnlyTheDecoderCanMeasureWaitsForTheDecoderLibraries) {
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  const std::string plain = orvane::testing::fixture_bytes(fixtures / "ogg_vorbis_44100_stereo.ogg");
  auto root = make_tree("field", 1);
  orvane::testing::write_text(root / "a" / "plain.ogg", plain);
  orvane::testing::write_text(root / "a" / "chained.ogg",
                              plain + orvane::testing::fixture_bytes(fixtures / "ogg_vorbis_cover_art.ogg"));
  // An M4A cut short: its sample table tells how much it holds, decoder or not.
  orvane::testing::write_text(root / "a" / "cut.m4a",
                              orvane::testing::fixture_bytes(fixtures / "m4a_aac_54437_frames_moov_first.m4a").substr(0, 3000));
  std::uint32_t id = register_folder(root);
  start_worker();
  {
    DecoderLibraryHidden hidden;
    ASSERT_TRUE(scan(id, 1).ok);
    json::Json done = host->wait_final(1);
    ASSERT_EQ(done["phase"], "done") << done.dump();
    EXPECT_EQ(done["total"], 3) << "the WAV, the plain Ogg and the cut M4A";
    EXPECT_EQ(done["refused"].dump(),
              R"([{"path":"a/chained.ogg","reason":"デコーダーライブラリを読み込めません: FFmpeg could not be loaded: )"
              R"(libavutil.so.57: hidden by the test"}])");
    wait_idle();
  }
  ASSERT_TRUE(scan(id, 2).ok);
  json::Json again = host->wait_final(2);
  ASSERT_EQ(again["phase"], "done") << again.dump();
  EXPECT_EQ(again["total"], 4);
  EXPECT_EQ(again.value("refusedCount", 0), 0) << again.dump();
  wait_idle();
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  auto frames = [&](const std::string& relative) {
    auto read = infra::database::db::with_library(
        *db, *uuid, [&](infra::database::Connection& c) -> Result<std::int64_t, infra::database::DbError> {
          auto st = c.prepare("SELECT total_samples FROM files WHERE relative_path = ?1");
          if (!st) return unexpected(infra::database::DbError(st.error()));
          (void)st->bind(1, std::string_view(relative));
          auto row = st->step();
          if (!row || !*row) return std::int64_t{-1};
          return st->get_i64(0).value_or(-1);
        });
    return read.value_or(-2);
  };
  EXPECT_EQ(frames("a/chained.ogg"), 88072) << "both streams, decoded";
  EXPECT_EQ(frames("a/cut.m4a"), 5120) << "what the file holds, not the 54,437 frames its header counts";
}

// A file cut off with too little audio left (a FLAC or an Ogg cut before
// their first whole frame, short heads of a WAV, three ADTS frames, an empty
// file) is refused with the words Scratch refuses it with, whatever its
// header counts; cuts that keep enough are registered.
TEST_F(LibraryCommandsTest, FilesCutOffWithTooLittleAudioAreRefusedAsScratchRefusesThem) {
  auto root = make_tree("field", 1);
  const auto cut = orvane::testing::cut_audio_files(ORVANE_AUDIO_FIXTURES);
  std::set<std::string> refused;
  for (const auto& file : cut) {
    orvane::testing::write_text(root / "cut" / file.name, file.bytes);
    if (file.too_little) refused.insert(std::string("cut/") + file.name);
  }
  std::uint32_t id = register_folder(root);
  start_worker();
  ASSERT_TRUE(scan(id, 1).ok);
  json::Json done = host->wait_final(1);
  ASSERT_EQ(done["phase"], "done") << done.dump();
  EXPECT_EQ(done["total"], 1 + cut.size() - refused.size()) << "the tree's file and the cuts that keep enough: " << done.dump();
  EXPECT_EQ(done["refusedCount"], refused.size()) << done.dump();
  // The notice names the first few, each with the one reason.
  ASSERT_FALSE(done["refused"].empty()) << done.dump();
  for (const auto& named : done["refused"]) {
    EXPECT_TRUE(refused.count(named["path"].get<std::string>())) << named.dump();
    EXPECT_EQ(named["reason"], "途中で切れていて読める音が短すぎる") << named.dump();
  }
  wait_idle();
}

// The detail panel is told how a sound is damaged, as a kind it words
// itself: its audio breaks off where it stops before the file's end (random
// bytes after its first 30 %, or an MP4 whose every sample is random), its
// first frames are lost where a FLAC's first frames are noise; and of no
// other: a cut, a WAV whose samples are random.
TEST_F(LibraryCommandsTest, TheDetailOfADamagedSoundSaysHowItIsDamaged) {
  auto root = make_tree("damage", 0);
  std::map<std::string, json::Json> damage;
  const auto kind = [](const char* k) { return json::Json{{"kind", k}}; };
  for (const auto& file : orvane::testing::format_damage_table(ORVANE_AUDIO_FIXTURES)) {
    const std::string format = file.format, how = file.damage;
    if (how == "start" && format != "WAV" && format != "M4A") continue;  // refused by the scan
    if (format == "M4A" && how == "cut") continue;                       // its sample table is gone
    orvane::testing::write_text(root / file.name, file.bytes);
    damage[file.name] = format != "WAV" && (how == "late" || how == "start") ? kind("breaksOff") : json::Json(nullptr);
  }
  for (const auto& file : orvane::testing::damaged_audio_files(ORVANE_AUDIO_FIXTURES)) {
    if (std::string_view(file.name) != "four-frames-noise.flac") continue;
    orvane::testing::write_text(root / file.name, file.bytes);
    damage[file.name] = kind("firstFramesLost");
  }
  ASSERT_EQ(damage.count("four-frames-noise.flac"), 1u);
  std::uint32_t id = register_folder(root);
  start_worker();
  ASSERT_TRUE(scan(id, 1).ok);
  json::Json done = host->wait_final(1);
  ASSERT_EQ(done["phase"], "done") << done.dump();
  wait_idle();
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  auto file_id = [&](const std::string& relative) {
    auto read = infra::database::db::with_library(
        *db, *uuid, [&](infra::database::Connection& c) -> Result<std::int64_t, infra::database::DbError> {
          auto st = c.prepare("SELECT id FROM files WHERE relative_path = ?1");
          if (!st) return unexpected(infra::database::DbError(st.error()));
          (void)st->bind(1, std::string_view(relative));
          auto row = st->step();
          if (!row || !*row) return std::int64_t{-1};
          return st->get_i64(0).value_or(-1);
        });
    return read.value_or(-2);
  };
  for (const auto& [name, want] : damage) {
    SCOPED_TRACE(name);
    const std::int64_t file = file_id(name);
    ASSERT_GT(file, 0) << "not registered";
    Outcome detail = call("get_file_detail", {{"libraryId", id}, {"fileId", file}});
    ASSERT_TRUE(detail.ok) << detail.value.dump();
    EXPECT_EQ(detail.value["damage"], want) << detail.value.dump();
  }
}

TEST_F(LibraryCommandsTest, ScannedLibraryIsListedWithItsFolderTree) {
  auto root = make_tree("rain", 2);
  write_wav(root / "a" / "b" / "x.wav");
  write_wav(root / "top.wav");
  std::uint32_t id = register_folder(root, "  Rain  ");
  start_worker();
  ASSERT_TRUE(scan(id, 1).ok);
  ASSERT_EQ(host->wait_final(1)["phase"], "done");
  EXPECT_EQ(index->incremental, 1);
  EXPECT_EQ(index->composes, 1);

  Outcome list = call("list_libraries", json::Json::object());
  ASSERT_TRUE(list.ok) << list.value.dump();
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["name"], "Rain");
  EXPECT_EQ(list.value[0]["fileCount"], 4);
  EXPECT_EQ(list.value[0]["rootMissing"], false);
  EXPECT_EQ(list.value[0]["syncHeld"], nullptr);
  std::vector<std::string> keys;
  for (const auto& item : list.value[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "rootPath", "displayPath", "sourceState", "fileCount",
                                            "parentFolderId", "sortOrder", "color", "watchEnabled", "watchOffByProgram",
                                            "rootMissing", "syncHeld"}));

  wait_idle();
  Outcome unfinished = call("list_unfinished_scans", json::Json::object());
  EXPECT_EQ(unfinished.value, json::Json::array());  // the marker went with the end of the scan

  // A colour whose path differs in letter case is not the folder's.
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  auto colored = infra::database::db::with_library_mut(
      *db, *uuid, [](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
        auto ran = c.execute_batch("INSERT INTO lib.dir_colors (path, color) VALUES ('a/b', '#f00'), ('A', '#0f0')");
        if (!ran) return unexpected(infra::database::DbError(ran.error()));
        return {};
      });
  ASSERT_TRUE(colored);
  registry->manage(std::shared_ptr<search_index::SearchIndexState>(DbIndexFeeder(*db).build()));
  Outcome tree = call("get_folder_tree", {{"libraryId", id}});
  ASSERT_TRUE(tree.ok) << tree.value.dump();
  EXPECT_EQ(tree.value, json::Json::parse(R"([{"path":"a","name":"a","dirId":)" +
                                          tree.value[0]["dirId"].dump() +
                                          R"(,"fileCount":2,"deepFileCount":3,"color":null,"children":[)"
                                          R"({"path":"a/b","name":"b","dirId":)" +
                                          tree.value[0]["children"][0]["dirId"].dump() +
                                          R"(,"fileCount":1,"deepFileCount":1,"color":"#f00","children":[]}]}])"));
  EXPECT_EQ(call("get_folder_tree", {{"libraryId", 99}}).value, "no library has the id 99: it no longer exists, or never did");
}

// The scanning records count the new files as they are stored, with those
// already in the catalogue counted as done: a first scan rises from 0, and a
// scan after an interrupted one goes on from the files it already holds.
TEST_F(LibraryCommandsTest, ScanningRecordsCountTheStoredFiles) {
  struct Case {
    const char* what;
    int catalogued;
    int added;
  };
  // More than two of the scan's write batches each.
  const Case cases[] = {{"first scan", 0, 2100}, {"after an interrupted one", 1100, 1100}};
  start_worker();
  int channel = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = make_tree(std::string("count-") + std::to_string(channel), c.catalogued);
    std::uint32_t id = register_folder(root);
    if (c.catalogued > 0) {
      ASSERT_TRUE(scan(id, channel).ok);
      ASSERT_EQ(host->wait_final(channel)["phase"], "done");
      wait_idle();
      ++channel;
    }
    for (int i = 0; i < c.added; ++i) write_wav(root / "b" / (std::to_string(i) + ".wav"));
    ASSERT_TRUE(scan(id, channel).ok);
    ASSERT_EQ(host->wait_final(channel)["phase"], "done");
    const int total = c.catalogued + c.added;
    std::vector<int> counts;
    for (const auto& r : host->records(channel)) {
      if (r["phase"] == "scanning" && r["total"] == total) counts.push_back(r["processed"].get<int>());
    }
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(counts.front(), 0) << "nothing is stored when the files are found";
    EXPECT_EQ(counts[1], c.catalogued);
    EXPECT_TRUE(std::is_sorted(counts.begin() + 1, counts.end()));
    EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [&](int n) { return n > c.catalogued && n < total; }));
    EXPECT_EQ(counts.back(), total);
    wait_idle();
    ++channel;
  }
}

// The markers a forced exit leaves say each scan as it was asked for, the
// UCS tagging of a first registration's included, so the next start asks
// for the same scans; a cancelled request's marker goes.
TEST_F(LibraryCommandsTest, CancelledQueuedRequestAndUnfinishedMarkers) {
  std::uint32_t a = register_folder(make_tree("a", 1));
  std::uint32_t b = register_folder(make_tree("b", 1));
  std::uint32_t c = register_folder(make_tree("c", 1));
  std::uint32_t d = register_folder(make_tree("d", 1));
  ASSERT_TRUE(scan(a, 1).ok);
  ASSERT_TRUE(scan(b, 2, /*full=*/true, /*delete_on_cancel=*/true).ok);
  ASSERT_TRUE(scan(c, 3, /*full=*/true).ok);
  ASSERT_TRUE(scan(d, 4, /*full=*/false, /*delete_on_cancel=*/true, /*ucs_autotag=*/true).ok);
  Outcome unfinished = call("list_unfinished_scans", json::Json::object());
  EXPECT_EQ(unfinished.value, json::Json::parse(
      R"([{"libraryId":)" + std::to_string(a) + R"(,"initialRegistration":false,"fullScan":false,"ucsAutotag":false},)"
      R"({"libraryId":)" + std::to_string(b) + R"(,"initialRegistration":true,"fullScan":false,"ucsAutotag":false},)"
      R"({"libraryId":)" + std::to_string(c) + R"(,"initialRegistration":false,"fullScan":true,"ucsAutotag":false},)"
      R"({"libraryId":)" + std::to_string(d) + R"(,"initialRegistration":true,"fullScan":false,"ucsAutotag":true}])"));
  // Asked again without the tagging, the marker says so.
  ASSERT_TRUE(call("cancel_scan", {{"libraryId", d}}).ok);
  ASSERT_TRUE(scan(d, 5, /*full=*/false, /*delete_on_cancel=*/true).ok);
  EXPECT_EQ(call("list_unfinished_scans", json::Json::object()).value.back()["ucsAutotag"], false);
  ASSERT_TRUE(call("cancel_scan", {{"libraryId", d}}).ok);

  Outcome cancelled = call("cancel_scan", {{"libraryId", b}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(phases(host->records(2)), (std::vector<std::string>{"queued", "cancelled"}));
  EXPECT_TRUE(call("cancel_scan", {{"libraryId", b}}).ok);  // neither queued nor running any more
  EXPECT_EQ(call("cancel_scan", {{"libraryId", 4242}}).value, "no library has the id 4242: it no longer exists, or never did");
  unfinished = call("list_unfinished_scans", json::Json::object());
  EXPECT_EQ(unfinished.value.size(), 2u);

  start_worker();
  EXPECT_EQ(host->wait_final(1)["phase"], "done");
  EXPECT_EQ(host->wait_final(3)["phase"], "done");
  EXPECT_EQ(host->records(2).size(), 2u);  // the cancelled request never reached the worker
}

TEST_F(LibraryCommandsTest, JobOutcomes) {
  std::uint32_t gone = register_folder(make_tree("gone", 1));
  auto vanishing = make_tree("vanishing", 1);
  std::uint32_t unreadable = register_folder(vanishing);
  ASSERT_TRUE(scan(gone, 1).ok);
  ASSERT_TRUE(scan(unreadable, 2).ok);
  core("DELETE FROM libraries WHERE id = " + std::to_string(gone));
  std::filesystem::remove_all(vanishing);
  start_worker();
  json::Json failed = host->wait_final(2);
  EXPECT_EQ(phases(host->records(1)), (std::vector<std::string>{"queued", "cancelled"}));
  EXPECT_EQ(failed["phase"], "error");
  EXPECT_EQ(failed["error"],
            "フォルダの読み取りに失敗したため同期を中止しました (エラー 1 件、ルート読取不能)。"
            "アクセス権とドライブの接続を確認してください");
}

TEST_F(LibraryCommandsTest, IndexFallbacks) {
  std::uint32_t id = register_folder(make_tree("lib", 2));
  start_worker();
  index->fail_incremental = true;
  ASSERT_TRUE(scan(id, 1).ok);
  EXPECT_EQ(host->wait_final(1)["phase"], "done");  // the full save and compose serve
  EXPECT_EQ(index->saves_all, 1);
  EXPECT_EQ(index->rebuilds, 0);

  wait_idle();
  index->fail_save_all = true;
  index->fail_rebuild = true;
  ASSERT_TRUE(scan(id, 2).ok);
  json::Json failed = host->wait_final(2);
  EXPECT_EQ(failed["phase"], "error");
  EXPECT_EQ(failed["error"], "検索インデックス再構築に失敗: refused");
  EXPECT_EQ(index->rebuilds, 1);
}

TEST_F(LibraryCommandsTest, FailedGenerationCloseKeepsTheMarker) {
  std::uint32_t id = register_folder(make_tree("lib", 2));
  core("CREATE TRIGGER refuse_close BEFORE UPDATE ON library_full_scan WHEN NEW.active = 0 "
       "BEGIN SELECT RAISE(ABORT, 'close refused'); END;");
  start_worker();
  ASSERT_TRUE(scan(id, 1, /*full=*/true).ok);
  json::Json failed = host->wait_final(1);
  EXPECT_EQ(failed["phase"], "error");
  EXPECT_NE(failed["error"].get<std::string>().find("フルスキャンの状態を保存できませんでした"), std::string::npos);
  Outcome unfinished = call("list_unfinished_scans", json::Json::object());
  ASSERT_EQ(unfinished.value.size(), 1u);
  EXPECT_EQ(unfinished.value[0]["fullScan"], true);
}

TEST_F(LibraryCommandsTest, FingerprintIgnoresWalkOrderButNotNamesOrSizes) {
  auto one = make_tree("one", 4);
  auto two = make_tree("two", 4);
  auto three = make_tree("three", 4);
  std::filesystem::rename(three / "a" / "3.wav", three / "a" / "9.wav");
  std::uint32_t ids[] = {register_folder(one), register_folder(two), register_folder(three)};
  start_worker();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(scan(ids[i], i).ok);
    ASSERT_EQ(host->wait_final(i)["phase"], "done");
  }
  wait_idle();
  std::vector<std::string> prints;
  for (auto id : ids) {
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto st = c.prepare("SELECT content_fingerprint FROM libraries WHERE id = " + std::to_string(id));
      ASSERT_TRUE(st && st->step().value_or(false));
      prints.push_back(st->get_text(0).value_or(""));
    });
  }
  EXPECT_EQ(prints[0].size(), 32u);
  EXPECT_EQ(prints[0], prints[1]);
  EXPECT_NE(prints[0], prints[2]);
}

TEST_F(LibraryCommandsTest, CancelledJobsAndResynchronisation) {
  auto resyncs = registry->get<infra::scan::PendingResyncs>();
  auto queue = registry->get<domain::library::ScanQueue>();
  int kicks = 0;
  domain::library::ScanJobHost job_host;
  job_host.db = db.get();
  job_host.coordinator = coordinator;
  job_host.write_gate = &registry->get<infra::database::WriteGate>()->fair_gate();
  job_host.queue = queue.get();
  job_host.resyncs = resyncs.get();
  job_host.kick_resyncs = [&] { ++kicks; };

  struct Case {
    const char* name;
    bool new_registration;
    bool cancel_before_start;
    bool resync;
  };
  const Case cases[] = {
      {"cancelled while scanning", false, false, true},
      {"first scan of a registration abandoned", true, false, false},
      {"cancelled before it started", false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t id = register_folder(make_tree("lib" + std::to_string(n++), 3));
    std::vector<std::string> phases;
    domain::library::ScanJob job;
    job.library_id = id;
    job.new_registration = c.new_registration;
    job.progress = [&](const json::Json& record) {
      phases.push_back(record["phase"]);
      if (record["phase"] == "scanning") coordinator->request_scan_cancel(id);
      return true;
    };
    queue->lock()->cancel_running = c.cancel_before_start;
    (void)resyncs->drain();
    kicks = 0;
    domain::library::run_scan_job(job_host, job);
    EXPECT_EQ(phases.back(), "cancelled");
    EXPECT_EQ(call("list_unfinished_scans", json::Json::object()).value, json::Json::array());
    auto reserved = resyncs->drain();
    EXPECT_EQ(reserved && !reserved->empty(), c.resync);
    EXPECT_EQ(kicks, c.resync ? 1 : 0);
    EXPECT_FALSE(coordinator->is_library_scan_busy(id));
  }
}

// The background analysis is woken once a scan has finished and released the
// library (it leaves claimed libraries alone); a cancelled scan wakes nothing.
TEST_F(LibraryCommandsTest, FinishedScanWakesTheAnalysisAfterReleasingTheLibrary) {
  domain::library::ScanJobHost job_host;
  job_host.db = db.get();
  job_host.coordinator = coordinator;
  job_host.write_gate = &registry->get<infra::database::WriteGate>()->fair_gate();
  job_host.queue = registry->get<domain::library::ScanQueue>().get();
  struct Case {
    const char* name;
    bool cancel;
    int wakes;
  };
  const Case cases[] = {{"finished", false, 1}, {"cancelled", true, 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t id = register_folder(make_tree("woken" + std::to_string(n++), 2));
    int wakes = 0;
    bool busy_at_wake = true;
    job_host.wake_analysis = [&] {
      ++wakes;
      busy_at_wake = coordinator->is_library_scan_busy(id);
    };
    domain::library::ScanJob job;
    job.library_id = id;
    job.progress = [&](const json::Json& record) {
      if (c.cancel && record["phase"] == "scanning") coordinator->request_scan_cancel(id);
      return true;
    };
    domain::library::run_scan_job(job_host, job);
    EXPECT_EQ(wakes, c.wakes);
    if (wakes > 0) {
      EXPECT_FALSE(busy_at_wake);
    }
  }
}

// The tag paths each file of the library is linked to, by file name.
std::map<std::string, std::vector<std::string>> tag_paths_by_file(infra::database::Db& db, std::uint32_t id) {
  namespace dbs = infra::database;
  std::map<std::int64_t, std::pair<std::string, std::int64_t>> tags;  // id -> name, parent
  dbs::db::with_core(db, [&](dbs::Connection& c) {
    auto st = c.prepare("SELECT id, name, COALESCE(parent_id, 0) FROM tags");
    ASSERT_TRUE(st);
    while (st->step().value_or(false)) {
      tags[st->get_i64(0).value_or(0)] = {st->get_text(1).value_or(""), st->get_i64(2).value_or(0)};
    }
  });
  auto path_of = [&](std::int64_t tag) {
    std::string path;
    for (; tags.count(tag); tag = tags[tag].second) path = tags[tag].first + (path.empty() ? "" : "/" + path);
    return path;
  };
  std::map<std::string, std::vector<std::string>> out;
  auto uuid = dbs::require_library_uuid(db, id);
  EXPECT_TRUE(uuid);
  auto read = dbs::db::with_library(db, *uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    auto st = c.prepare("SELECT f.file_name, t.tag_id FROM lib.files f LEFT JOIN lib.file_tags t ON t.file_id = f.id "
                        "ORDER BY f.file_name, t.tag_id");
    if (!st) return unexpected(dbs::DbError(st.error()));
    while (st->step().value_or(false)) {
      auto& paths = out[st->get_text(0).value_or("")];
      if (auto tag = st->get_i64(1).value_or(0); tag != 0) paths.push_back(path_of(tag));
    }
    return {};
  });
  EXPECT_TRUE(read);
  return out;
}

// A new file is stored analysed by the scan itself: the tagging asked for
// with the registration reaches it on the first scan and on a later one.
TEST_F(LibraryCommandsTest, UcsAutotagReachesTheFilesTheScanAdds) {
  auto root = tmp.path() / "trees" / "foley";
  write_wav(root / "DOORWood_A_01.wav");
  write_wav(root / "plain take.wav");
  std::uint32_t id = register_folder(root);
  start_worker();
  ASSERT_TRUE(scan(id, 1, false, true, /*ucs_autotag=*/true).ok);
  ASSERT_EQ(host->wait_final(1)["phase"], "done");
  wait_idle();
  using Paths = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(tag_paths_by_file(*db, id),
            (Paths{{"DOORWood_A_01.wav", {"UCS/DOORS/WOOD"}}, {"plain take.wav", {}}}));

  write_wav(root / "more" / "DOORWood_B_02.wav");
  ASSERT_TRUE(scan(id, 2, false, false, /*ucs_autotag=*/true).ok);
  ASSERT_EQ(host->wait_final(2)["phase"], "done");
  wait_idle();
  write_wav(root / "DOORWood_C_03.wav");
  ASSERT_TRUE(scan(id, 3).ok);  // not asked: nothing tagged
  ASSERT_EQ(host->wait_final(3)["phase"], "done");
  wait_idle();
  EXPECT_EQ(tag_paths_by_file(*db, id),
            (Paths{{"DOORWood_A_01.wav", {"UCS/DOORS/WOOD"}}, {"DOORWood_B_02.wav", {"UCS/DOORS/WOOD"}},
                   {"DOORWood_C_03.wav", {}}, {"plain take.wav", {}}}));
}

// A first registration cut short had stored some sounds but not tagged them:
// taken up again with its UCS tagging (the marker keeps it), it tags those
// too, not only the ones it stores itself.
TEST_F(LibraryCommandsTest, AFirstRegistrationTakenUpAgainTagsTheSoundsTheCutOffRunStored) {
  auto root = tmp.path() / "trees" / "resumed";
  write_wav(root / "DOORWood_A_01.wav");
  write_wav(root / "plain take.wav");
  std::uint32_t id = register_folder(root);
  start_worker();
  // What the run cut short left: its sounds stored, none tagged yet.
  ASSERT_TRUE(scan(id, 1, false, /*delete_on_cancel=*/true).ok);
  ASSERT_EQ(host->wait_final(1)["phase"], "done");
  wait_idle();
  write_wav(root / "DOORWood_B_02.wav");  // found only by the run taken up again
  ASSERT_TRUE(scan(id, 2, false, /*delete_on_cancel=*/true, /*ucs_autotag=*/true).ok);
  ASSERT_EQ(host->wait_final(2)["phase"], "done");
  wait_idle();
  using Paths = std::map<std::string, std::vector<std::string>>;
  EXPECT_EQ(tag_paths_by_file(*db, id), (Paths{{"DOORWood_A_01.wav", {"UCS/DOORS/WOOD"}},
                                               {"DOORWood_B_02.wav", {"UCS/DOORS/WOOD"}},
                                               {"plain take.wav", {}}}));
}

// A scan the window starts tells every listener what it changed, as any other
// change does: by its done record the operation index numbers the folders it
// found and the tags its auto-tagging made, so an assistant can name them.
TEST_F(LibraryCommandsTest, AScanNumbersTheFoldersAndTagsItMadeByItsDoneRecord) {
  namespace ce = domain::change_events;
  core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
       "('mcp_op_index_enabled', '1')");
  registry->manage(std::make_shared<ce::DataEpoch>());
  auto op_index = std::make_shared<ce::OpIndexState>(true);
  registry->manage(op_index);
  // Numbered before the library exists, as a running program holds it, and
  // read whole by the window.
  std::vector<json::Json> snapshots;
  {
    auto inner = op_index->inner.lock();
    ASSERT_TRUE(inner);
    ASSERT_TRUE(ce::rebuild_op_index(*db, **inner));
    snapshots.push_back(ce::op_index_snapshot(&**inner, true, false));
  }
  auto root = tmp.path() / "trees" / "field";
  write_wav(root / "birds" / "DOORWood_A_01.wav");
  write_wav(root / "wind" / "gust.wav");
  std::uint32_t id = register_folder(root);
  start_worker();
  ASSERT_TRUE(scan(id, 1, false, true, /*ucs_autotag=*/true).ok);
  ASSERT_EQ(host->wait_final(1)["phase"], "done");
  for (auto& sent : host->payloads("op-index-changed")) snapshots.push_back(std::move(sent));
  ASSERT_GT(snapshots.size(), 1u) << "the scan's end announced nothing";
  // The badges as the window holds them after every event sent.
  const auto told = ce::testing::fold_op_index_events(snapshots);
  EXPECT_TRUE(told.faults.empty()) << told.faults.front();
  auto library = told.labels("library");
  auto tags = told.labels("tag");
  const std::string lib = "lib:" + std::to_string(id);
  ASSERT_TRUE(library.count(lib)) << snapshots.back().dump().substr(0, 2000);
  for (const char* folder : {"birds", "wind"}) {
    EXPECT_TRUE(library.count("dir:" + std::to_string(id) + ":" + folder)) << folder << " " << snapshots.back().dump().substr(0, 2000);
  }
  EXPECT_GE(tags.size(), 3u) << "UCS, DOORS and WOOD: " << snapshots.back().dump().substr(0, 2000);
  auto first_folder = ce::resolve_op_index_ref(*db, *op_index, ce::OpIndexTree::Library, library[lib] + "-01");
  ASSERT_TRUE(first_folder) << first_folder.error();
  EXPECT_EQ(first_folder->kind, ce::OpIndexTarget::Kind::Folder);
  EXPECT_EQ(first_folder->path, "birds");
  wait_idle();
}

// What a scan tells the open lists, as the window asks for it: a first scan
// (the window's add, which deletes the library if cancelled) made the library
// and perhaps tags; a rescan may also have taken files away, and their places
// in collections, the Check list and the play history with them.
TEST_F(LibraryCommandsTest, AScanTellsTheListsEveryKindOfDataItMayHaveChanged) {
  start_worker();
  const auto root = make_tree("told", 3);
  const std::uint32_t id = register_folder(root);
  auto domains_sent_by = [&](int channel, bool first_scan) {
    const std::size_t before = host->payloads("data-changed").size();
    EXPECT_TRUE(scan(id, channel, false, /*delete_on_cancel=*/first_scan).ok);
    EXPECT_EQ(host->wait_final(channel)["phase"], "done");
    wait_idle();
    std::set<std::string> told;
    const auto sent = host->payloads("data-changed");
    for (std::size_t i = before; i < sent.size(); ++i)
      for (const auto& d : sent[i]["domains"]) told.insert(d.get<std::string>());
    return told;
  };
  struct Case {
    const char* scan;
    bool first_scan;
    std::set<std::string> told;
  };
  const Case cases[] = {
      {"the first scan", true, {"libraries", "tags"}},
      {"a rescan after a file was deleted", false, {"libraries", "tags", "collections", "check", "history"}},
  };
  int channel = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    if (!c.first_scan) std::filesystem::remove(root / "a" / "0.wav");
    EXPECT_EQ(domains_sent_by(channel++, c.first_scan), c.told);
  }
}

// The window's rescan of a folder that is there removes the files deleted
// from it, however many; a folder that is not the one scanned last (a disk
// not mounted, an empty mount point) keeps every row.
TEST_F(LibraryCommandsTest, ARescanRemovesWhatWasDeletedFromThePresentFolderOnly) {
  start_worker();
  std::uint32_t id = scanned_library("most", 20, 1);
  const auto root = tmp.path() / "trees" / "most";
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  auto files = [&] {
    std::pair<std::int64_t, std::int64_t> out{-1, -1};
    (void)infra::database::db::with_library(*db, *uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
      auto st = c.prepare("SELECT COUNT(*), COALESCE(MAX(id), 0) FROM lib.files");
      if (st && st->step().value_or(false)) out = {st->get_i64(0).value_or(-1), st->get_i64(1).value_or(-1)};
      return {};
    });
    return out;
  };
  const auto [count_before, max_id] = files();
  ASSERT_EQ(count_before, 20);

  // The volume's folder replaced by an empty mount point: every row stays.
  std::filesystem::rename(root, tmp.path() / "unmounted");
  std::filesystem::create_directories(root / "a");
  ASSERT_TRUE(rescan(id, 2).ok);
  const auto unmounted = host->wait_final(2);
  EXPECT_EQ(unmounted["phase"], "error");
  EXPECT_FALSE(unmounted.contains("heldRemovals")) << "no confirmation removes anything there: " << unmounted.dump();
  wait_idle();
  EXPECT_EQ(files().first, 20);
  std::filesystem::remove_all(root);
  std::filesystem::rename(tmp.path() / "unmounted", root);

  // 19 of the 20 files deleted from the folder itself: the rescan takes them out.
  for (int i = 1; i < 20; ++i) std::filesystem::remove(root / "a" / (std::to_string(i) + ".wav"));
  ASSERT_TRUE(rescan(id, 3).ok);
  EXPECT_EQ(host->wait_final(3)["phase"], "done");
  wait_idle();
  EXPECT_EQ(files().first, 1);
  // A file added later takes a new id, never one of the removed rows'.
  write_wav(root / "a" / "new.wav");
  ASSERT_TRUE(scan(id, 4).ok);
  EXPECT_EQ(host->wait_final(4)["phase"], "done");
  wait_idle();
  const auto [count_after, max_after] = files();
  EXPECT_EQ(count_after, 2);
  EXPECT_GT(max_after, max_id);
}

// A copy put in the library's place (another identity) that lacks four of
// its twenty files: a scan the user did not answer for (one an earlier run
// left unfinished, taken up at the start, or the window's comparison before
// it asks) holds the removal, keeps every row and says in its final record
// how many sounds a confirmation takes out, of how many; the window's
// rescan, asked and answered, takes the four out. The same four deleted from
// the library's own folder leave by either scan, as always. Two the user's
// rescan took out before are neither counted again nor held against the next.
TEST_F(LibraryCommandsTest, AScanHoldsTheRemovalsOfACopyInTheLibrarysPlaceUntilTheUserRescans) {
  start_worker();
  struct Case {
    const char* name;
    bool copy;
    bool confirmed;
    bool held;
    int removed_before = 0;  // deleted from its own folder and taken out first
    bool removed_by_rescan = false;  // by the user's rescan, else by a scan nobody answered for
  };
  int channel = 100;
  for (const Case c : {Case{"a copy, a scan taken up again", true, false, true},
                       Case{"a copy, the window's rescan", true, true, false},
                       Case{"its own folder, a scan taken up again", false, false, false},
                       Case{"its own folder, the window's rescan", false, true, false},
                       Case{"a copy after the user's rescan took two out", true, false, true, 2, true},
                       Case{"a copy after a scan took two out", true, false, true, 2, false}}) {
    SCOPED_TRACE(c.name);
    const std::string name = "copy" + std::to_string(channel);
    const std::uint32_t id = scanned_library(name, 20, channel++);
    const auto root = tmp.path() / "trees" / name;
    auto uuid = infra::database::require_library_uuid(*db, id);
    ASSERT_TRUE(uuid);
    auto count = [&] {
      std::int64_t out = -1;
      (void)infra::database::db::with_library(*db, *uuid, [&](infra::database::Connection& cn) -> Result<void, infra::database::DbError> {
        auto st = cn.prepare("SELECT COUNT(*) FROM lib.files");
        if (st && st->step().value_or(false)) out = st->get_i64(0).value_or(-1);
        return {};
      });
      return out;
    };
    for (int i = 0; i < c.removed_before; ++i) std::filesystem::remove(root / "a" / (std::to_string(i) + ".wav"));
    if (c.removed_before > 0) {
      const int first = channel++;
      ASSERT_TRUE((c.removed_by_rescan ? rescan(id, first) : scan(id, first)).ok);
      EXPECT_EQ(host->wait_final(first)["phase"], "done");
      wait_idle();
      ASSERT_EQ(count(), 20 - c.removed_before);
    }
    if (c.copy) {
      const auto aside = tmp.path() / (name + ".old");  // kept, so the copy cannot get its inode back
      std::filesystem::rename(root, aside);
      std::filesystem::create_directories(root / "a");
      for (int i = 4; i < 20; ++i) {
        const auto rel = std::filesystem::path("a") / (std::to_string(i) + ".wav");
        std::filesystem::copy_file(aside / rel, root / rel);
        std::filesystem::last_write_time(root / rel, std::filesystem::last_write_time(aside / rel));
      }
    } else {
      for (int i = 0; i < 4; ++i) std::filesystem::remove(root / "a" / (std::to_string(i) + ".wav"));
    }
    const int ch = channel++;
    ASSERT_TRUE((c.confirmed ? rescan(id, ch) : scan(id, ch)).ok);
    const auto last = host->wait_final(ch);
    wait_idle();
    if (c.held) {
      const int rows = 20 - c.removed_before;
      const int leaving = 4 - c.removed_before;
      EXPECT_EQ(last["phase"], "error") << last.dump();
      // The text counts the removals of the last hour in, but for those a confirmation started afresh.
      const std::string share = c.removed_by_rescan ? std::to_string(rows) + " 件のうち " + std::to_string(leaving) + " 件"
                                                    : "20 件のうち 4 件";
      const std::string said = last["error"].is_string() ? last["error"].get<std::string>() : "";
      EXPECT_NE(said.find(share), std::string::npos) << last.dump();
      EXPECT_EQ(last.value("heldRemovals", -1), leaving) << last.dump();
      EXPECT_EQ(last.value("registeredFiles", -1), rows) << last.dump();
      EXPECT_EQ(count(), rows) << "every row, and so every rating and tag, stays";
    } else {
      EXPECT_EQ(last["phase"], "done") << last.dump();
      EXPECT_EQ(count(), 16);
    }
  }
}

TEST_F(LibraryCommandsTest, FileDetailAndScope) {
  start_worker();
  std::uint32_t id = scanned_library("detail", 2, 1);
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  auto added = infra::database::db::with_library_mut(
      *db, *uuid, [](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
        auto ran = c.execute_batch("DELETE FROM lib.file_metadata; INSERT INTO lib.file_metadata (file_id, key, value) "
                                   "VALUES (1, 'zeta', 'z'), (1, 'alpha', 'a')");
        if (!ran) return unexpected(infra::database::DbError(ran.error()));
        return {};
      });
  ASSERT_TRUE(added);
  Outcome detail = call("get_file_detail", {{"libraryId", id}, {"fileId", 1}});
  ASSERT_TRUE(detail.ok) << detail.value.dump();
  EXPECT_EQ(detail.value["file"]["id"], 1);
  EXPECT_EQ(detail.value["file"]["relativePath"].get<std::string>().rfind("a/", 0), 0u);
  EXPECT_EQ(detail.value["file"]["libraryName"], "detail");
  EXPECT_EQ(detail.value["metadata"], json::Json::parse(R"([{"key":"alpha","value":"a"},{"key":"zeta","value":"z"}])"));
  for (auto [library, file] : {std::pair{id, 999u}, std::pair{99u, 1u}, std::pair{0u, 1u}}) {
    EXPECT_EQ(call("get_file_detail", {{"libraryId", library}, {"fileId", file}}).value, nullptr);
  }

  // A Scratch item has its detail too: the record and what its import wrote.
  auto scratch = domain::scratch::open_scratch_store(db->data_dir() / "scratch");
  ASSERT_TRUE(scratch);
  ASSERT_TRUE((*scratch)->with_conn([](infra::database::Connection& c) {
    return c.execute_batch(
        "INSERT INTO items (id, file_name, added_at, sort_order, size_bytes, modified_at) VALUES (1, 'take.wav', 0, 0, 4, 0);"
        "INSERT INTO item_metadata (item_id, key, value) VALUES (1, 'description', 'x')");
  }));
  registry->manage(*scratch);
  Outcome item = call("get_file_detail", {{"libraryId", 0}, {"fileId", 1}});
  ASSERT_TRUE(item.ok) << item.value.dump();
  EXPECT_EQ(item.value["file"]["libraryName"], "スクラッチ");
  EXPECT_EQ(item.value["file"]["fileName"], "take.wav");
  EXPECT_EQ(item.value["metadata"], json::Json::parse(R"([{"key":"description","value":"x"}])"));
  EXPECT_EQ(call("get_file_detail", {{"libraryId", 0}, {"fileId", 2}}).value, nullptr);

  registry->manage(std::shared_ptr<search_index::SearchIndexState>(DbIndexFeeder(*db).build()));
  Outcome scope = call("resolve_file_scope", {{"libraryId", id}, {"fileId", 2}});
  ASSERT_TRUE(scope.ok) << scope.value.dump();
  EXPECT_EQ(scope.value["libraryId"], id);
  EXPECT_TRUE(scope.value["dirId"].is_number());
  EXPECT_EQ(scope.value["dirPath"], "a");
  EXPECT_EQ(call("resolve_file_scope", {{"libraryId", id}, {"fileId", 77}}).value, nullptr);
}

}  // namespace
}  // namespace orvane::commands::library::testing

namespace orvane::commands::library::testing {
namespace {

// Another program holding the library's catalogue when its scan writes: the
// scan waits for it holding nothing (the write gate free for every change
// and read meanwhile), loses nothing, and carries on once it lets go.
TEST_F(LibraryCommandsTest, AScanMeetingAHeldCatalogueWaitsHoldingNothingAndCarriesOn) {
  using infra::database::testing::CatalogueHolder;
  std::uint32_t id = register_folder(make_tree("held", 3));
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  auto gate = registry->get<infra::database::WriteGate>();
  ASSERT_TRUE(scan(id, 1).ok);  // queued; the worker takes it up below
  {
    CatalogueHolder held(*db, *uuid, CatalogueHolder::Then::Waits);
    start_worker();
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "the scan did not wait";
    ASSERT_TRUE(gate->fair_gate().try_lock()) << "the waiting scan holds the gate";
    gate->fair_gate().unlock();
    Outcome listed = call("list_libraries", json::Json::object());
    ASSERT_TRUE(listed.ok) << listed.value.dump();
    EXPECT_EQ(listed.value[0]["fileCount"], 0) << "nothing is stored while it is held";
    held.let_go();
    json::Json done = host->wait_final(1);
    EXPECT_EQ(done["phase"], "done") << done.dump();
  }
  wait_idle();
  Outcome listed = call("list_libraries", json::Json::object());
  ASSERT_TRUE(listed.ok) << listed.value.dump();
  EXPECT_EQ(listed.value[0]["fileCount"], 3) << "the scan carried on once it was let go";
}

}  // namespace
}  // namespace orvane::commands::library::testing

namespace orvane::commands::library::testing {
namespace {

// A scan asked for while another program holds the library's catalogue: the
// request answers at once, holding the scan queue for no wait (the queue is
// read meanwhile); the job writes the unfinished-scan marker before it
// stores anything, once it is let go, and carries on.
TEST_F(LibraryCommandsTest, AScanAskedForWhileItsCatalogueIsHeldIsQueuedAtOnceAndMarkedByItsJob) {
  using infra::database::testing::CatalogueHolder;
  std::uint32_t id = register_folder(make_tree("held mark", 2));
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  std::optional<std::int64_t> marker_while_scanning;
  index->during_update = [&] {
    if (auto marker = domain::library::read_scan_pending(*db, *uuid)) marker_while_scanning = *marker;
  };
  {
    CatalogueHolder held(*db, *uuid, CatalogueHolder::Then::Waits);
    auto asked = std::async(std::launch::async, [&] { return scan(id, 1); });
    const bool answered = orvane::testing::eventually(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(answered) << "the request waited for the held catalogue";
    if (!answered) held.end_wait();
    Outcome queued = asked.get();
    ASSERT_TRUE(queued.ok) << queued.value.dump();
    Outcome busy = call("list_scan_busy_libraries", json::Json::object());
    ASSERT_TRUE(busy.ok) << busy.value.dump();
    EXPECT_EQ(busy.value, json::Json::array({id}));
    start_worker();
    ASSERT_TRUE(orvane::testing::eventually([&] { return held.asked() > 0; })) << "the job did not wait";
    held.let_go();
    json::Json done = host->wait_final(1);
    EXPECT_EQ(done["phase"], "done") << done.dump();
  }
  wait_idle();
  EXPECT_EQ(marker_while_scanning, std::optional<std::int64_t>(1)) << "the job wrote the marker before it stored";
  auto after = domain::library::read_scan_pending(*db, *uuid);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, std::nullopt) << "a finished scan leaves no marker";
}

}  // namespace
}  // namespace orvane::commands::library::testing

namespace orvane::commands::library::testing {
namespace {

// A queued scan cancelled while another program holds the library's
// catalogue: the cancel answers at once, leaving the unfinished-scan marker
// for the next start (one rescan at most) rather than waiting for the file.
TEST_F(LibraryCommandsTest, AQueuedScanCancelledWhileItsCatalogueIsHeldAnswersAtOnce) {
  using infra::database::testing::CatalogueHolder;
  std::uint32_t id = register_folder(make_tree("held cancel", 1));
  auto uuid = infra::database::require_library_uuid(*db, id);
  ASSERT_TRUE(uuid);
  ASSERT_TRUE(scan(id, 1).ok);  // queued: no worker runs
  {
    CatalogueHolder held(*db, *uuid, CatalogueHolder::Then::Waits);
    auto cancelled = std::async(std::launch::async, [&] { return call("cancel_scan", {{"libraryId", id}}); });
    const bool answered = orvane::testing::eventually(
        [&] { return cancelled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(answered) << "the cancel waited for the held catalogue";
    if (!answered) held.end_wait();
    Outcome done = cancelled.get();
    EXPECT_TRUE(done.ok) << done.value.dump();
    EXPECT_EQ(held.asked(), 0) << "the catalogue was waited for";
  }
  Outcome busy = call("list_scan_busy_libraries", json::Json::object());
  EXPECT_EQ(busy.value, json::Json::array()) << "the scan left the queue";
  auto marker = domain::library::read_scan_pending(*db, *uuid);
  ASSERT_TRUE(marker);
  EXPECT_EQ(*marker, std::optional<std::int64_t>(1)) << "the marker stays for the next start";
}

}  // namespace
}  // namespace orvane::commands::library::testing
