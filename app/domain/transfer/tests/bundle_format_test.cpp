// The bundle format's pieces that other installations depend on byte for
// byte: the content fingerprint, the manifest text and its strict reader.
#include <gtest/gtest.h>

#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/content_fingerprint.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {
namespace {

using Rows = std::vector<std::pair<std::string, std::int64_t>>;

// With no rows nothing is mixed in, so both 64-bit hashes keep their starting values:
// cbf29ce484222325, then the same value with its 32-bit halves swapped.
TEST(BundleFingerprint, EmptyTableGivesTheTwoOffsetBases) {
  EXPECT_EQ(fingerprint_of_rows({}), "cbf29ce48422232584222325cbf29ce4");
}

// Each variant changes one aspect of the same two rows, so a failure points at the normalisation
// step that broke. The NFD variant spells é as a plain e followed by a combining accent.
TEST(BundleFingerprint, IgnoresOrderSeparatorsCaseAndComposition) {
  const std::string base = fingerprint_of_rows({{"Rain/Heavy.wav", 100}, {"caf\xC3\xA9/a.wav", 7}});
  const Rows variants[] = {
      {{"caf\xC3\xA9/a.wav", 7}, {"Rain/Heavy.wav", 100}},      // row order
      {{"Rain\\Heavy.wav", 100}, {"caf\xC3\xA9\\a.wav", 7}},     // separators
      {{"RAIN/HEAVY.WAV", 100}, {"CAF\xC3\x89/A.WAV", 7}},       // case
      {{"Rain/Heavy.wav", 100}, {"cafe\xCC\x81/a.wav", 7}},      // NFD
  };
  for (const auto& rows : variants) EXPECT_EQ(fingerprint_of_rows(rows), base);
  // The counterpart: one byte more in a size, or one row fewer, has to change the result.
  EXPECT_NE(fingerprint_of_rows({{"Rain/Heavy.wav", 101}, {"caf\xC3\xA9/a.wav", 7}}), base);
  EXPECT_NE(fingerprint_of_rows({{"Rain/Heavy.wav", 100}}), base);
}

TEST(BundleFingerprint, HashesTheSortedLinesAsDocumented) {
  // One row: "a.wav" NUL "5", hashed by a plain FNV-1a 64 from both bases.
  auto fnv = [](std::uint64_t h, const std::string& s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= 0x100000001b3ULL;
    }
    return h;
  };
  // The length 7 is five bytes of name, the NUL and the digit; without it the string would end at
  // the NUL. The literal is split because \05 would be read as a single octal escape.
  std::string line("a.wav\0" "5", 7);
  // Two hashes of 16 hex digits each, plus the terminating NUL.
  char want[33];
  std::snprintf(want, sizeof want, "%016llx%016llx",
                static_cast<unsigned long long>(fnv(0xcbf29ce484222325ULL, line)),
                static_cast<unsigned long long>(fnv(0x84222325cbf29ce4ULL, line)));
  // The row is given as "A.wav" while the line hashed above is lower case, so this also pins down
  // that names are folded before hashing.
  EXPECT_EQ(fingerprint_of_rows({{"A.wav", 5}}), want);
}

// Quotes, a backslash and non-ASCII text exercise the escaping, and the negative time a signed
// field. The schema version and tags_included keep their defaults, which the expected text below
// shows as 2 and false.
Manifest sample() {
  Manifest m;
  m.uuid = "u-1";
  m.display_name = "Rain \"ja\" 雨\\";
  m.original_uuid = "u-0";
  m.original_display_name = m.display_name;
  m.created_at = -5;
  m.exported_at = 1700000000;
  m.source_app_version = "0.7.4";
  m.file_count = 3;
  m.waveform_included = true;
  m.audio_features_included = true;
  m.content_fingerprint = "cbf29ce48422232584222325cbf29ce4";
  m.path_hint = {"basename", "Rain"};
  return m;
}

TEST(BundleManifest, SerialisesInFieldOrderWithTwoSpaceIndentAndNoFinalNewline) {
  EXPECT_EQ(serialize_ovlib_manifest(sample()),
            "{\n"
            "  \"uuid\": \"u-1\",\n"
            "  \"display_name\": \"Rain \\\"ja\\\" 雨\\\\\",\n"
            "  \"original_uuid\": \"u-0\",\n"
            "  \"original_display_name\": \"Rain \\\"ja\\\" 雨\\\\\",\n"
            "  \"schema_version\": 2,\n"
            "  \"created_at\": -5,\n"
            "  \"exported_at\": 1700000000,\n"
            "  \"source_app_version\": \"0.7.4\",\n"
            "  \"file_count\": 3,\n"
            "  \"waveform_included\": true,\n"
            "  \"tags_included\": false,\n"
            "  \"audio_features_included\": true,\n"
            "  \"content_fingerprint\": \"cbf29ce48422232584222325cbf29ce4\",\n"
            "  \"path_hint\": {\n"
            "    \"mode\": \"basename\",\n"
            "    \"value\": \"Rain\"\n"
            "  }\n"
            "}");
  Manifest none = sample();
  none.content_fingerprint.reset();
  none.path_hint = {"absent", std::nullopt};
  std::string text = serialize_ovlib_manifest(none);
  // The two absent values are written differently: a missing fingerprint drops its key altogether,
  // while a missing hint value keeps the key and writes null.
  EXPECT_EQ(text.find("content_fingerprint"), std::string::npos);
  EXPECT_NE(text.find("\"value\": null\n"), std::string::npos);
}

TEST(BundleManifest, RoundTripsAndReadsOptionalKeysAsAbsent) {
  auto back = parse_ovlib_manifest(serialize_ovlib_manifest(sample()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, sample());

  Manifest bare = sample();
  bare.audio_features_included = false;
  bare.content_fingerprint.reset();
  std::string text = serialize_ovlib_manifest(bare);
  // Removes one key's whole line, from its two-space indent through the newline, so the JSON stays
  // valid as long as the key is not the last one.
  auto cut = [&](const std::string& key) {
    auto at = text.find("  \"" + key + "\"");
    text.erase(at, text.find('\n', at) - at + 1);
  };
  // The fingerprint needs no cut, as the serialiser already left it out when it was reset.
  cut("audio_features_included");
  auto read = parse_ovlib_manifest(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->audio_features_included);
  EXPECT_FALSE(read->content_fingerprint);
}

TEST(BundleManifest, RefusesMissingRepeatedAndMistypedKeys) {
  const std::string good = serialize_ovlib_manifest(sample());
  struct Case {
    std::string text;
    std::string names;
  };
  // path_hint is the last key, so the text is cut at the comma before it and the object closed
  // again.
  std::string no_hint = good.substr(0, good.find(",\n  \"path_hint\"")) + "\n}";
  // substr(1) drops the opening brace, which puts a second uuid in front of the original one.
  std::string twice = "{\"uuid\": \"a\", " + good.substr(1);
  std::string count_text = good;
  // The 15 characters replaced are the quoted key (12), the colon and space (2) and the digit 3
  // (1).
  count_text.replace(count_text.find("\"file_count\": 3"), 15, "\"file_count\": \"3\"");
  std::string fraction = good;
  fraction.replace(fraction.find("\"file_count\": 3"), 15, "\"file_count\": 3.5");
  // The second value is text the error has to contain, mostly the key at fault. For the short
  // array it is 14, the number of fields in the array form.
  const Case cases[] = {{no_hint, "path_hint"}, {twice, "uuid"}, {count_text, "file_count"},
                        {fraction, "file_count"}, {good + " x", ""}, {"[1,2]", "14"}};
  for (const auto& c : cases) {
    auto read = parse_ovlib_manifest(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.names), std::string::npos) << read.error();
  }
}

// Values are matched by position in the same order as the serialised keys, so "on", the fourth, is
// the original display name. The nulls in places 12 and 13 stand for the two optional fields.
TEST(BundleManifest, AcceptsTheArrayForm) {
  auto read = parse_ovlib_manifest(
      R"(["u","n","o","on",2,1,2,"0.7.4",0,true,false,null,null,{"mode":"absent","value":null}])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->original_display_name, "on");
  EXPECT_EQ(read->path_hint.mode, "absent");
}

TEST(BundlePathHint, ForRootsAndForReaders) {
  EXPECT_EQ(path_hint_for_root(std::nullopt), (PathHint{"absent", std::nullopt}));
  // The root folder has no last component to name, so the mode is kept but the value is absent; a
  // trailing slash, as in the next case, does not hide the name.
  EXPECT_EQ(path_hint_for_root(std::filesystem::path("/")), (PathHint{"basename", std::nullopt}));
  EXPECT_EQ(path_hint_for_root(std::filesystem::path("/data/Rain/")), (PathHint{"basename", "Rain"}));
  EXPECT_EQ(path_hint_folder_name({"basename", ""}), std::nullopt);
  // A full path is reduced to its last component, while a mode the reader does not know gives no
  // name even though a value is there.
  EXPECT_EQ(path_hint_folder_name({"full", "/x/Rain"}), "Rain");
  EXPECT_EQ(path_hint_folder_name({"other", "Rain"}), std::nullopt);
}

TEST(LibraryIoError, Texts) {
  EXPECT_EQ(LibraryIoError::cancelled().display(), "キャンセルしました");
  EXPECT_EQ(LibraryIoError::library_not_found(42).display(), "library id 42 not found");
  EXPECT_EQ(LibraryIoError::io("No space left on device").display(), "io error: No space left on device");
  EXPECT_EQ(LibraryIoError::zip("Not a zip archive").display(), "zip error: Not a zip archive");
  // SQLite's wording is left open here; rfind() with position 0 matches at the start of the text,
  // which checks the prefix alone.
  EXPECT_EQ(LibraryIoError(infra::database::SqliteError::no_row()).display().rfind("sqlite error: ", 0), 0u);
}

}  // namespace
}  // namespace orvane::domain::transfer
