// The bundle writer on a real catalogue: the golden archive checked by
// independent readers (zipinfo, Python's zipfile and sqlite3), progress,
// cancellation, refusals, and that nothing is ever left behind.
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/collection_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/zip_archive.h"
#include "scan/scan_coordinator.h"
#include "test_support/scoped_env.h"
#include "test_support/small_tmpfs.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;
using search::testing::lib_uuid;

// Returns what the command wrote to standard output, or an empty string when the pipe cannot be
// opened. The exit status is not reported, so callers add 2>&1 and judge the command by its text.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// Names are sorted because directory_iterator promises no order, which lets a caller compare with
// a literal list. The error_code overload makes a missing folder read as an empty one instead of
// throwing.
std::vector<std::string> dir_entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// One library whose root folder exists but stays empty: its two files are catalogue rows only, so
// an export works from the databases and not from audio on disk. Tests export through write() and
// then look at the recorded progress, the signal count and the folders.
class BundleWriter : public search::testing::CatalogueTest {
 protected:
  BundleWriter() {
    root = tmp.path() / "Rain Library";
    fs::create_directories(root);
    // A sibling of the library root and of db_v5, because destinations inside either of those are
    // refused.
    out_dir = tmp.path() / "out";
    fs::create_directories(out_dir);
    add_library(1, root.string(), "雨 Rain");
    add_file(1, 10, "a/Heavy.wav");
    add_file(1, 11, "b/Light.wav");
    // Both rows have file id 10 and differ in the library uuid. The second belongs to another
    // library, so an export of library 1 that filtered by file id alone would carry two rows; the
    // golden test expects one.
    infra::database::db::with_analysis_mut(*db, [&](search::testing::Connection& c) {
      auto ok = c.execute_batch(
          "INSERT INTO audio_features VALUES ('" + lib_uuid(1) + "', 10, 'clap', 1, x'0102', 5);"
          "INSERT INTO audio_features VALUES ('" + lib_uuid(2) + "', 10, 'clap', 1, x'0304', 5);");
      // A fatal gtest assertion cannot be used in a constructor, so a failed insert throws and the
      // test does not run on an empty table.
      if (!ok) throw std::runtime_error(ok.error().display());
    });
    // The context gets raw pointers while the fixture's members keep the objects alive. The
    // coordinator already exists here because its member initializer runs before the constructor
    // body.
    context.db = db.get();
    context.coordinator = coordinator.get();
    // A fixed clock makes exported_at a known number, which the golden manifest comparison needs.
    context.now_secs = [] { return std::int64_t{1700000000}; };
    context.signal_analysis = [this] { ++signals; };
  }

  // Exports library 1 and appends each progress call to the fixture's list, which is not cleared
  // between exports. Without a cancel function it passes one that never cancels.
  Result<BundleExportResult, BundleExportError> write(const fs::path& dest,
                                                      std::function<bool()> cancel = nullptr) {
    return write_library_bundle(
        context, 1, dest,
        [&](ExportPhase phase, std::uint64_t done, std::uint64_t total) {
          progress.push_back({phase, done, total});
        },
        cancel ? cancel : [] { return false; });
  }
  // Turns an outcome into one comparable string. Success gives an empty string, so a test that
  // expects a refusal text also fails when the export goes through.
  std::string error_text(const Result<BundleExportResult, BundleExportError>& r) {
    if (r) return "";
    if (auto* e = std::get_if<LibraryIoError>(&r.error().v)) return e->display();
    if (std::holds_alternative<LibraryBusy>(r.error().v)) return "busy";
    return std::get<GuardUnavailable>(r.error().v).error.display();
  }
  // A failed query, a missing row and a NULL column all come back as nullopt, so a caller can tell
  // only whether a fingerprint is there.
  std::optional<std::string> stored_fingerprint() {
    std::optional<std::string> out;
    infra::database::db::with_core(*db, [&](search::testing::Connection& c) {
      auto st = c.prepare("SELECT content_fingerprint FROM libraries WHERE id = 1");
      if (st && st->step().value_or(false)) out = st->get_opt_text(0).value_or(std::nullopt);
    });
    return out;
  }
  // Nothing of an export may stay: no scratch copies, no temporary bundles.
  void expect_nothing_left(const std::vector<std::string>& out_dir_before = {}) {
    // This also passes when the tmp folder was never made, since dir_entries reads a missing
    // folder as empty.
    EXPECT_EQ(dir_entries(tmp.path() / "db_v5" / "tmp"), std::vector<std::string>{});
    EXPECT_EQ(dir_entries(out_dir), out_dir_before);
    // The claim on the library has to be given back as well, on success and failure alike; while
    // it is held, another export of the library is answered with "busy".
    EXPECT_FALSE(coordinator->is_library_scan_busy(1));
  }

  struct Call {
    ExportPhase phase;
    std::uint64_t done, total;
  };
  fs::path root, out_dir;
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  BundleExportContext context;
  std::vector<Call> progress;
  int signals = 0;
};

TEST_F(BundleWriter, GoldenArchiveReadsBackWithIndependentTools) {
  fs::path dest = out_dir / "rain.ovlib";
  auto written = write(dest);
  ASSERT_TRUE(written) << error_text(written);
  EXPECT_EQ(written->file_count, 2u);
  EXPECT_EQ(written->bytes, fs::file_size(dest));
  EXPECT_EQ(dir_entries(out_dir), std::vector<std::string>{"rain.ovlib"});
  EXPECT_EQ(signals, 1);
  expect_nothing_left({"rain.ovlib"});

  // zipinfo: order, method, date, Unix mode, no comments.
  std::string listing = run("zipinfo -v '" + dest.string() + "' 2>&1");
  // The search position only moves forward, so the four names must turn up in this order. The
  // search for meta.db, for example, starts where manifest.json was found.
  std::size_t at = 0;
  for (const char* name : {"manifest.json", "meta.db", "waveform.db", "audio_features.db"}) {
    auto found = listing.find(std::string("Central directory entry #"), at);
    ASSERT_NE(found, std::string::npos) << listing;
    // The line break and indent before the name and the line break after it match a whole line of
    // the listing, not a mention of the name inside other text.
    auto named = listing.find(std::string("\n  ") + name + "\n", found);
    ASSERT_NE(named, std::string::npos) << name << "\n" << listing;
    at = named;
  }
  // Counts occurrences over the whole listing. With four entries, a count of 4 means that each
  // entry has the property.
  auto count = [&](const std::string& needle) {
    std::size_t n = 0;
    for (auto p = listing.find(needle); p != std::string::npos; p = listing.find(needle, p + 1)) ++n;
    return n;
  };
  // The literals include zipinfo's column padding, so the spaces inside them are part of the
  // match.
  EXPECT_EQ(count("compression method:                             deflated"), 4u) << listing;
  EXPECT_EQ(count("compression sub-type (deflation):               normal"), 4u) << listing;
  EXPECT_EQ(count("file last modified on (DOS date/time):          1980 Jan 1 00:00:00"), 4u) << listing;
  EXPECT_EQ(count("Unix file attributes (100644 octal):            -rw-r--r--"), 4u) << listing;
  EXPECT_EQ(count("There is no file comment."), 4u) << listing;
  EXPECT_EQ(count("file security status:                           not encrypted"), 4u) << listing;

  // Python: the ZIP64 extra of each local header, CRCs, the manifest bytes,
  // the fingerprint recomputed from meta.db, and the analysis rows.
  std::string script = R"PY(
import sqlite3, struct, sys, tempfile, unicodedata, zipfile, os
path = sys.argv[1]
z = zipfile.ZipFile(path)
assert z.testzip() is None
raw = open(path, 'rb').read()
for info in z.infolist():
    off = info.header_offset
    sig, ver, flags, method, t, d, crc, csz, usz, nlen, xlen = struct.unpack('<IHHHHHIIIHH', raw[off:off+30])
    extra = raw[off+30+nlen: off+30+nlen+xlen]
    hid, hsz = struct.unpack('<HH', extra[:4])
    assert (hid, hsz) == (1, 16), (info.filename, hid, hsz)
    assert (t, d, method) == (0, 0x21, 8), info.filename
    assert flags & 6 == 0, flags
    assert info.external_attr >> 16 == 0o100644
print('manifest', z.read('manifest.json').decode())
d = tempfile.mkdtemp()
z.extractall(d)
con = sqlite3.connect(os.path.join(d, 'meta.db'))
lines = sorted((unicodedata.normalize('NFC', p.replace('\\', '/')).lower().encode() + b'\0' + str(s).encode())
               for p, s in con.execute('SELECT relative_path, size_bytes FROM files'))
text = b'\n'.join(lines)
def fnv(h):
    for b in text:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h
print('fingerprint %016x%016x' % (fnv(0xcbf29ce484222325), fnv(0x84222325cbf29ce4)))
af = sqlite3.connect(os.path.join(d, 'audio_features.db'))
print('features', af.execute('SELECT COUNT(*), MIN(library_uuid) FROM audio_features').fetchone())
print('waveform', sqlite3.connect(os.path.join(d, 'waveform.db')).execute('PRAGMA quick_check').fetchone()[0])
)PY";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 opens it.
  std::ofstream(tmp.path() / "check.py") << script;
  // The script checks each local header itself: an extra field of id 1 with 16 bytes, room for the
  // two 8-byte ZIP64 sizes, and a DOS date of 0x21, which is month 1 shifted left by 5 plus day 1,
  // in year 0 (1980).
  std::string checked = run("python3 '" + (tmp.path() / "check.py").string() + "' '" + dest.string() + "' 2>&1");
  // The waveform line is printed last and a failed assert ends the script, so finding it shows
  // that the earlier checks passed too.
  ASSERT_NE(checked.find("waveform ok"), std::string::npos) << checked;

  auto fp = stored_fingerprint();
  ASSERT_TRUE(fp);
  // The script hashes one line per file (NFC path with forward slashes, lowercased, then a zero
  // byte and the size), sorted as bytes and joined by line breaks. Two 64-bit runs from different
  // start values give the 32 hex digits that must equal the catalogue's value.
  EXPECT_NE(checked.find("fingerprint " + *fp), std::string::npos) << checked;
  EXPECT_NE(checked.find("features (1, '" + lib_uuid(1) + "')"), std::string::npos) << checked;

  // The expected manifest goes through the same serializer and is compared as text, so field order
  // and spacing count as well as values. The final line break comes from Python's print.
  Manifest want;
  want.uuid = lib_uuid(1);
  want.display_name = "雨 Rain";
  want.original_uuid = lib_uuid(1);
  want.original_display_name = "雨 Rain";
  want.created_at = 0;
  want.exported_at = 1700000000;
  want.source_app_version = "0.7.4";
  want.file_count = 2;
  want.waveform_included = true;
  want.audio_features_included = true;
  want.content_fingerprint = fp;
  // Only the last component of the root path goes into the bundle, not the full path on this
  // machine.
  want.path_hint = {"basename", "Rain Library"};
  EXPECT_NE(checked.find("manifest " + serialize_ovlib_manifest(want) + "\n"), std::string::npos) << checked;
}

TEST_F(BundleWriter, ProgressStartsPreparingThenCountsUpToTheTotal) {
  ASSERT_TRUE(write(out_dir / "p.ovlib"));
  // At least one Preparing report, the Compressing report at zero and one that shows advance.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[0].phase, ExportPhase::Preparing);
  EXPECT_EQ(progress[0].done + progress[0].total, 0u);
  EXPECT_EQ(progress[1].phase, ExportPhase::Compressing);
  EXPECT_EQ(progress[1].done, 0u);
  // Starts at 2 because report 1 was checked above and serves as the first predecessor. Equal
  // neighbours are allowed; only a step back fails.
  for (std::size_t i = 2; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].phase, ExportPhase::Compressing);
    EXPECT_GE(progress[i].done, progress[i - 1].done);
  }
  EXPECT_EQ(progress.back().done, progress.back().total);
  // Without this, a final report of 0 out of 0 would satisfy the line above.
  EXPECT_GT(progress.back().total, 0u);
}

TEST_F(BundleWriter, CancelLeavesNothingButTheStoredFingerprint) {
  // Already set at the start, and set during the copy of the first database.
  for (int cancel_after_calls : {0, 3}) {
    // The cancel function below counts these entries, so leftovers of the first round would make
    // the second cancel too early.
    progress.clear();
    // With 0 this is true at the first poll. With 3 it turns true once Preparing, Compressing at
    // zero and one more report have arrived.
    auto r = write(out_dir / "c.ovlib", [&] {
      return static_cast<int>(progress.size()) >= cancel_after_calls;
    });
    EXPECT_EQ(error_text(r), "キャンセルしました");
    expect_nothing_left();
    EXPECT_TRUE(stored_fingerprint());
  }
}

TEST_F(BundleWriter, RefusalsTouchNothing) {
  std::ofstream(out_dir / "taken.ovlib") << "mine";
  // A leftover of an earlier run under the old fixed temporary name is not
  // ours to delete.
  std::ofstream(out_dir / "new.ovlib.tmp") << "someone's";
  EXPECT_EQ(error_text(write(out_dir / "taken.ovlib")),
            "出力先に同じ名前のファイルが既にあります。既存のファイルは上書きしません。別の名前か別のフォルダを指定してください。");
  EXPECT_EQ(error_text(write(root / "in-root.ovlib")),
            "ライブラリルート配下には出力できません。別のフォルダを選択してください。");
  EXPECT_EQ(error_text(write(tmp.path() / "db_v5" / "x.ovlib")),
            "アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。");
  // The message repeats the path as it was given.
  EXPECT_EQ(error_text(write("relative.ovlib")), "出力先は絶対パスで指定してください: relative.ovlib");
  EXPECT_EQ(dir_entries(root), std::vector<std::string>{});
  // The expected names are in sorted order, as dir_entries returns them.
  expect_nothing_left({"new.ovlib.tmp", "taken.ovlib"});

  // This destination would give exactly the leftover's name if ".tmp" were simply appended, so the
  // export must succeed under another temporary name and leave that file alone.
  ASSERT_TRUE(write(out_dir / "new.ovlib"));
  std::ifstream kept(out_dir / "new.ovlib.tmp");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "someone's");
}

// A full drive is named in the system's words, whether the bundle or a
// collection file was being written, and nothing of either stays.
TEST_F(BundleWriter, AFullDiskIsNamed) {
  orvane::testing::SmallTmpfs disk(1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (not root)";
  infra::database::db::with_core_mut(*db, [&](search::testing::Connection& c) {
    (void)c.execute_batch("INSERT INTO lists (id, uuid, kind, name, created_at, updated_at, sort_order) "
                          "VALUES (1, 'k', 'collection', 'Kick', 0, 0, 0)");
  });
  disk.fill();
  EXPECT_EQ(error_text(write(disk / "full.ovlib")), "io error: No space left on device");
  auto collections = run_collection_export(*db, {}, {1}, disk / "c.ovcol", nullptr);
  ASSERT_FALSE(collections);
  EXPECT_EQ(collections.error().display(), "io error: No space left on device");
  // The filling has to go before the listing, which is expected to be empty.
  disk.release();
  EXPECT_EQ(dir_entries(disk.path()), std::vector<std::string>{});
  EXPECT_FALSE(coordinator->is_library_scan_busy(1));
}

// The data folder itself, not only its database folder, is no place for a
// bundle or a collection file, whichever face asks.
TEST_F(BundleWriter, TheDataFolderHoldingTheDatabaseIsRefused) {
  const fs::path data = tmp.path();  // holds db_v5, as a real data folder does
  // In the other tests out_dir lies under this same folder and is accepted. These two variables
  // make the whole folder count as the data folder for this test.
  orvane::testing::ScopedEnv allow("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1");
  orvane::testing::ScopedEnv folder("ORVANE_E2E_DATA_DIR", data.string());
  const std::string refused = "アプリのデータフォルダの中には出力できません。別のフォルダを選択してください。";
  EXPECT_EQ(error_text(write(data / "Foley_2026-01-01-000000.ovlib")), refused);
  EXPECT_EQ(error_text(write(data / "logs" / "x.ovlib")), refused);
  auto collections = run_collection_export(*db, {}, {1}, data / "c.ovcol", nullptr);
  ASSERT_FALSE(collections);
  EXPECT_EQ(collections.error().display(), refused);
  EXPECT_FALSE(fs::exists(data / "Foley_2026-01-01-000000.ovlib"));
  EXPECT_FALSE(fs::exists(data / "c.ovcol"));
}

TEST_F(BundleWriter, BusyAndUnknownLibraries) {
  auto claim = coordinator->claim_library_scan(1);
  ASSERT_TRUE(claim);
  EXPECT_EQ(error_text(write(out_dir / "b.ovlib")), "busy");
  EXPECT_TRUE(coordinator->is_library_scan_busy(1));  // the scan's claim stays
  // A refused export must not signal analysis; the golden export signals once.
  EXPECT_EQ(signals, 0);
  // The claim was taken by the test, so the test gives it back; expect_nothing_left below would
  // otherwise find library 1 busy.
  coordinator->release_library_scan(1);

  auto missing = write_library_bundle(context, 42, out_dir / "m.ovlib", nullptr, [] { return false; });
  EXPECT_EQ(error_text(missing), "library id 42 not found");
  expect_nothing_left();
}

TEST_F(BundleWriter, LibraryWithoutRootGetsAnAbsentHint) {
  core("UPDATE libraries SET root_path = NULL WHERE id = 1");
  fs::path dest = out_dir / "n.ovlib";
  ASSERT_TRUE(write(dest));
  auto reader = ZipReader::open(dest, ArchiveKind::LibraryBundle);
  ASSERT_TRUE(reader);
  std::string manifest;
  // The entry arrives in chunks, which the callback joins. The limit of 1 << 20 is 1048576.
  ASSERT_TRUE(reader->read_entry(*reader->find("manifest.json"), 1 << 20,
                                 [&](std::span<const char> c) -> Result<void, LibraryIoError> {
                                   manifest.append(c.data(), c.size());
                                   return {};
                                 },
                                 nullptr));
  auto parsed = parse_ovlib_manifest(manifest);
  ASSERT_TRUE(parsed) << parsed.error();
  // A NULL root still gives a hint, of kind "absent" and without a value, where a library with a
  // root gets "basename" and the folder name.
  EXPECT_EQ(parsed->path_hint, (PathHint{"absent", std::nullopt}));
}

}  // namespace
}  // namespace orvane::domain::transfer
