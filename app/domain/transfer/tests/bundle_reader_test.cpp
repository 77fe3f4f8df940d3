// Reading bundles that came from someone else: every refusal of a damaged or
// hostile bundle, with its exact message, and that nothing is written outside
// the staging folder.
#include "domain_transfer/bundle_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "domain_search_testing/db_fixture.h"
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/staged_database.h"
#include "scan/scan_coordinator.h"
#include "test_support/small_tmpfs.h"

namespace orvane::domain::transfer {
namespace {

namespace fs = std::filesystem;

// Exports a real library once per test and derives the broken bundles from it with a script, so a
// refusal comes from the one change that the variant makes.
class BundleReader : public search::testing::CatalogueTest {
 protected:
  // gtest calls this empty version for the suite, in place of any that the base class may have.
  static void SetUpTestSuite() {}
  BundleReader() {
    fs::create_directories(tmp.path() / "root");
    add_library(1, (tmp.path() / "root").string(), "Rain");
    // Two files, so the mismatch case below reads "manifest: 3, meta.db: 2". The feature row
    // belongs to file 10, which gives the export audio features to carry.
    add_file(1, 10, "a/Heavy.wav");
    add_file(1, 11, "b/Light.wav");
    infra::database::db::with_analysis_mut(*db, [&](search::testing::Connection& c) {
      (void)c.execute_batch("INSERT INTO audio_features VALUES ('" + search::testing::lib_uuid(1) +
                            "', 10, 'clap', 1, x'01', 5)");
    });
    BundleExportContext context;
    context.db = db.get();
    context.coordinator = coordinator.get();
    good = tmp.path() / "good.ovlib";
    auto written = write_library_bundle(context, 1, good, nullptr, [] { return false; });
    // Throws because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    if (!written) throw std::runtime_error("export failed");
    staging = tmp.path() / "staging";
  }

  // The name selects the change in the script and also names the output file, so variants made in
  // one test do not overwrite each other.
  fs::path variant(const std::string& name) {
    fs::path out = tmp.path() / (name + ".ovlib");
    std::string cmd = "python3 '" + std::string(ORVANE_SOURCE_DIR) +
                      "/app/domain/transfer/tests/bundle_variant.py' '" + good.string() + "' '" +
                      out.string() + "' " + name + " 2>&1";
    // ASSERT is not possible in a function that returns a value, so a failed script is reported
    // and the test goes on with the path.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }

  // The import's first three stages; "" when the bundle passes.
  std::string read_all(const fs::path& bundle, const CancelRequested& cancel = nullptr) {
    // Starts from an empty folder each time, so files unpacked from the previous bundle cannot
    // influence this one. What the last call leaves behind stays there for the test to inspect.
    fs::remove_all(staging);
    fs::create_directories(staging);
    auto manifest = read_ovlib_bundle(bundle);
    if (!manifest) return manifest.error().display();
    if (auto ok = extract_bundle_entries(bundle, staging, cancel); !ok) return ok.error().display();
    // Compares the unpacked databases with the manifest read in the first stage, which is why the
    // stages have to run in this order.
    if (auto ok = verify_staged_bundle(staging, *manifest, cancel); !ok) return ok.error().display();
    return "";
  }

  std::shared_ptr<infra::scan::ScanCoordinator> coordinator = infra::scan::ScanCoordinator::create();
  fs::path good, staging;
};

TEST_F(BundleReader, AGoodBundlePasses) {
  EXPECT_EQ(read_all(good), "");
  EXPECT_EQ(read_all(variant("tags_snapshot")), "");
  // An older build's bundle: its schema is exactly that of its version.
  EXPECT_EQ(read_all(variant("old_version_three")), "");
  // Looks at the files left by the last read_all() call, the one for the old version.
  EXPECT_TRUE(fs::exists(staging / "meta.db"));
}

// Messages are compared whole, so a changed word, count or database name fails the test. A bundle
// must also fail at the expected check, not at an earlier one that happens to refuse it too.
TEST_F(BundleReader, RefusalsCarryTheirMessages) {
  const std::string damaged = "。壊れた .ovlib の可能性があります。";
  // The variant "version_three" is refused where "old_version_three" passes: the version number
  // alone is not enough, as the schema has to match the version it claims.
  const std::pair<std::string, std::string> cases[] = {
      {"no_manifest", "manifest.json が見つかりません。.ovlib ファイルではない可能性があります。"},
      {"extra_entry", "想定外のエントリ 'notes.txt' が含まれています" + damaged},
      {"upper_case", "想定外のエントリ 'META.DB' が含まれています" + damaged},
      {"parent_dir", "想定外のエントリ '../meta.db' が含まれています" + damaged},
      {"folder_prefix", "想定外のエントリ 'data/meta.db' が含まれています" + damaged},
      {"duplicate", "エントリ 'meta.db' が重複しています" + damaged},
      {"count_mismatch", "ファイル数が一致しません (manifest: 3, meta.db: 2)"},
      {"version_zero", "meta.db の schema version (0) が対応外です (対応: 1..=8)"},
      {"version_nine", "meta.db の schema version (9) が対応外です (対応: 1..=8)"},
      {"waveform_missing", "manifest は波形ありですが waveform.db が含まれていません。"},
      {"features_unpromised",
       "manifest は audio_features なしですが audio_features.db が含まれています" + damaged},
      {"trigger", "meta.db に想定外のスキーマ要素 'trigger:evil' が含まれています" + damaged},
      {"view", "meta.db に想定外のスキーマ要素 'view:v' が含まれています" + damaged},
      {"extra_table", "meta.db に想定外のスキーマ要素 'table:stash' が含まれています" + damaged},
      {"generated", "meta.db に想定外のスキーマ要素 'column:files.g' が含まれています" + damaged},
      {"dotdot_row", "meta.db に不正な relative_path が含まれています: ../x.wav" + damaged},
      {"absolute_row", "meta.db に不正な relative_path が含まれています: /etc/hostname" + damaged},
      // Schemas that would open and then fail at the first use of the library.
      {"no_file_metadata", "meta.db に必要なスキーマ要素 'table:file_metadata' がありません" + damaged},
      {"missing_column", "meta.db に必要なスキーマ要素 'column:files.chunk_hash' がありません" + damaged},
      {"version_three", "meta.db のスキーマ要素 'table:dir_frns' が schema version (3) と一致しません" + damaged},
      {"waveform_no_table", "waveform.db に必要なスキーマ要素 'table:waveforms' がありません" + damaged},
      // Rows of the companions that belong to no sound of the bundle.
      {"waveform_orphans", "waveform.db に files に存在しない file_id が 2 件あります。"},
      {"features_orphan", "audio_features.db に files に存在しない file_id が 1 件あります。"},
      // Files SQLite cannot read: refused as damaged, SQLite's words after it.
      {"symlink_meta", "想定外のエントリ 'meta.db' が含まれています" + damaged},
      {"symlink_manifest", "想定外のエントリ 'manifest.json' が含まれています" + damaged},
      {"garbage_meta", "meta.db を読み取れません" + damaged + "(sqlite error: file is not a database)"},
      {"zero_meta", "meta.db を読み取れません" + damaged + "(sqlite error: file is not a database)"},
      {"page_count_lies", "meta.db を読み取れません" + damaged + "(sqlite error: database disk image is malformed)"},
      {"schema_flipped", "waveform.db を読み取れません" + damaged +
                             "(sqlite error: malformed database schema (waveforms) - near \"CREZTE\": syntax error)"},
      {"no_size_bytes", "meta.db に必要なスキーマ要素 'column:files.size_bytes' がありません" + damaged},
      {"big_manifest", "manifest.json を読み取れません" + damaged + "(io error: entry larger than allowed)"},
      // Readable, but its integrity check fails: SQLite's check rows stay in the log.
      {"rowid_out_of_order", "meta.db を読み取れません" + damaged},
  };
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(read_all(variant(name)), message) << name;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "meta.db"));  // "../meta.db" never written
  // A key given twice in the manifest says where the second one stands.
  const std::string repeated = read_all(variant("repeated_key"));
  // The line number depends on how the script lays out the manifest, so just the text before it
  // and the column after it are compared.
  EXPECT_EQ(repeated.rfind("manifest.json の解析に失敗しました: duplicate key \"uuid\" at line ", 0), 0u) << repeated;
  // The last 9 characters are a space, "column", another space and the digit.
  EXPECT_EQ(repeated.substr(repeated.size() - 9), " column 8") << repeated;
  std::string fp = read_all(variant("fingerprint_mismatch"));
  // The fingerprint computed from meta.db is left out of the comparison, and so the check ends
  // where that value begins.
  EXPECT_EQ(fp.rfind("content_fingerprint が一致しません (manifest: 00000000000000000000000000000000, meta.db: ", 0), 0u)
      << fp;
}

TEST_F(BundleReader, DamagedDataStopsTheCopy) {
  const std::string damaged = " を読み取れません。壊れた .ovlib の可能性があります。";
  EXPECT_EQ(read_all(variant("crc")), "meta.db" + damaged + "(io error: CRC error)");
  // Declares 1 KiB, inflates to 1 GiB: stopped just past the declared size.
  EXPECT_EQ(read_all(variant("bomb")), "waveform.db" + damaged + "(io error: entry larger than its declared size)");
  std::error_code ec;
  // The 1 MiB bound is generous against the 1 KiB declared but far below the 1 GiB the data
  // inflates to. On an error file_size() returns the largest possible value, so a missing file
  // fails here as well.
  EXPECT_LE(fs::file_size(staging / "waveform.db", ec), 1u << 20);
  std::ofstream(tmp.path() / "not-a-zip.ovlib") << "hello";
  EXPECT_EQ(read_all(tmp.path() / "not-a-zip.ovlib").rfind("zip error: ", 0), 0u);
  // The system's own error text, because ZipReader::open() tries the file before libzip sees it; a
  // file that exists but is no archive gets the ZIP prefix instead.
  EXPECT_EQ(read_all(tmp.path() / "absent.ovlib"), "io error: No such file or directory");
}

// Room is kept on the staging disk beyond what the entries need; short of it,
// the refusal gives the numbers rather than calling the disk full.
TEST_F(BundleReader, AnUnpackingThatWouldLeaveTooLittleRoomSaysHowMuchThereIs) {
  orvane::testing::SmallTmpfs disk(std::uint64_t{100} << 20);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs (not root)";
  staging = disk / "staging";
  // fill() is given the space to leave free, as the refusal below reports 40.0 MB after a fill of
  // 40 MiB. With 70 MiB free, the 64 MiB reserve leaves about 6 MiB, enough for this small bundle.
  disk.fill(std::uint64_t{70} << 20);
  EXPECT_EQ(read_all(good), "");
  // The files unpacked by the first run would otherwise still occupy the disk when it is filled
  // again.
  fs::remove_all(staging);
  disk.fill(std::uint64_t{40} << 20);
  const std::string refused = read_all(good);
  // The space needed depends on the size of the databases, so the test fixes just that it is below
  // 1 MB.
  EXPECT_EQ(refused.rfind("空き容量が足りません: 取り込みには 0.", 0), 0u) << refused;
  EXPECT_NE(
      refused.find(" MB と、ほかの書き込みのために残す 64.0 MB が要りますが、空きは 40.0 MB です"),
      std::string::npos)
      << refused;
  // read_all() has created the folder, so an empty listing shows that the space check comes before
  // the first entry is written.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(staging), {}), std::vector<fs::path>{})
      << "nothing unpacked";
}

TEST_F(BundleReader, CancelStopsUnpacking) {
  // The manifest is read without a cancel check, so the refusal comes from a later stage, which is
  // given the callback.
  EXPECT_EQ(read_all(good, [] { return true; }), "キャンセルしました");
}

TEST(SafeRelativePath, Table) {
  // Both slash directions separate components, and ".." is refused as a whole component but
  // allowed as part of a name, as in "..a" or "a/..b". Drive prefixes are refused with or without
  // a slash after them.
  const std::pair<const char*, bool> cases[] = {
      {"a/b.wav", true},       {"a\\b.wav", true},     {"..a/b.wav", true},  {"a/..b", true},
      {"../x.wav", false},     {"a/../../x", false},   {"a\\..\\x", false},  {"/etc/hostname", false},
      {"\\\\server\\s", false}, {"C:\\x.wav", false},  {"c:x", false},       {"", false},
      {"..", false},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(is_safe_relative_path(path), safe) << path;
  // The explicit length 3 keeps the embedded NUL in the view; as a plain C string the path would
  // end after "a" and look harmless.
  EXPECT_FALSE(is_safe_relative_path(std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace orvane::domain::transfer
