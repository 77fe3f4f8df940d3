// Reading sound references and ranges, with the refusals users see.
#include "cli_queries/refs.h"

#include <gtest/gtest.h>

namespace orvane::cli::queries {
namespace {

// The same uuid in both letter cases: tests write the upper-case one and expect the lower-case one
// back, which shows that parsing folds the case.
constexpr const char* kUuid = "0A1B2C3D-0000-4000-8000-00000000000A";
constexpr const char* kLowerUuid = "0a1b2c3d-0000-4000-8000-00000000000a";

// One text that must be refused, with the exact words the user gets. The name labels the case in
// the test trace.
struct Refusal {
  const char* name;
  std::string text;
  std::string message;
  std::optional<std::string> hint;  // none: not compared; "" : no hint expected
};

// Runs each text through the range parser or the sound parser, as as_range says, and compares
// code, message and hint. A text that is wrongly accepted ends the whole helper, because there is
// no error to inspect; a wrong message is reported and the remaining cases still run.
void expect_refusals(const std::vector<Refusal>& cases, bool as_range) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CmdError error;
    if (as_range) {
      auto got = parse_range_value(c.text);
      ASSERT_FALSE(got) << c.text;
      error = got.error();
    } else {
      auto got = parse_sound_ref(c.text);
      ASSERT_FALSE(got) << c.text;
      error = got.error();
    }
    // Every refusal in these tables carries the same code, so the cases differ by message and hint
    // alone.
    EXPECT_EQ(error.code, "badArgs");
    EXPECT_EQ(error.message, c.message);
    if (c.hint) {
      // An expected "" demands that the hint be absent, not merely empty. In the other branch
      // value_or("") makes a missing hint show up as a mismatch with the expected text.
      if (c.hint->empty()) EXPECT_FALSE(error.hint);
      else EXPECT_EQ(error.hint.value_or(""), *c.hint);
    }
  }
}

TEST(SoundRefs, ReadsEachKind) {
  auto file = parse_sound_ref(std::string(kUuid) + ":42");
  ASSERT_TRUE(file);
  // Written in upper case, read back in lower case, so two spellings of one library compare equal
  // as references.
  EXPECT_EQ(*file, SoundRef(FileRef{kLowerUuid, 42}));
  // File ids are 64-bit: the largest one is taken whole.
  auto big = parse_sound_ref(std::string(kUuid) + ":9223372036854775807");
  ASSERT_TRUE(big);
  EXPECT_EQ(std::get<FileRef>(*big).file_id, INT64_MAX);
  // The second field is the mark of the scratch list the position was counted in, empty when the
  // reference is written without one. Positions run from 1 to 4294967295, the largest unsigned
  // 32-bit value; 0 and 4294967296 are refused further down.
  EXPECT_EQ(*parse_sound_ref("scratch:#1"), SoundRef(ScratchRef{1, ""}));
  EXPECT_EQ(*parse_sound_ref("scratch:#4294967295"), SoundRef(ScratchRef{4294967295u, ""}));
  // Both app sets share one type, and the flag tells them apart: true for checked, false for
  // selection.
  EXPECT_EQ(*parse_sound_ref("checked:"), SoundRef(AppSetRef{true}));
  EXPECT_EQ(*parse_sound_ref("selection:"), SoundRef(AppSetRef{false}));
  // 128 characters is the longest token accepted; the refusal table tries 129.
  EXPECT_EQ(*parse_sound_ref("result:" + std::string(128, 'a')), SoundRef(ResultRef{std::string(128, 'a')}));
}

// A leading slash decides before any colon is looked at, so "/a:b/c.wav" is a path and not a
// reference of some kind "/a". The bare root "/" counts as a path too.
TEST(SoundRefs, PathsFollowPosixRules) {
  // A backslash is an ordinary name character: kept, never turned into '/'.
  for (std::string path : {"/Sounds/a.wav", "/Sounds/rain\\drop.wav", "/a:b/c.wav", "/"}) {
    SCOPED_TRACE(path);
    auto got = parse_sound_ref(path);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, SoundRef(PathRef{path}));
  }
  const std::string relative_hint = "the CLI makes relative paths absolute; inside --select write absolute paths";
  // Kind words are matched in lower case, so "Library:Foley" falls through to the path check and
  // is refused there as a relative path. "Checked" ends in the same message but gets a hint of its
  // own, naming the spelling that works.
  expect_refusals({{"drive letter", "C:\\Sounds\\a.wav", "not an absolute path: C:\\Sounds\\a.wav", relative_hint},
                   {"backslash root", "\\Sounds\\a.wav", "not an absolute path: \\Sounds\\a.wav", relative_hint},
                   {"relative", "Sounds/a.wav", "not an absolute path: Sounds/a.wav", relative_hint},
                   {"capital kind word", "Library:Foley", "not an absolute path: Library:Foley", relative_hint},
                   {"Checked", "Checked", "not an absolute path: Checked",
                    "if you meant the app's checked, write checked: (lowercase, with the colon)"}},
                  false);
}

TEST(SoundRefs, RefusesMalformedReferences) {
  const std::string u = kUuid;
  const std::string id_message = "the file id after the library uuid must be a number: ";
  const std::string sound_hint =
      "a sound is <library_uuid>:<file_id>, scratch:#<n>, an absolute path, selection:, checked: or result:<token>";
  // The id must be plain digits: a sign, a letter or nothing at all is refused with one message,
  // and so is 9223372036854775808, one above the largest 64-bit value. Words that belong
  // elsewhere, such as "tag:" and "library:", are recognised and answered with the flag that takes
  // them. The empty token leaves its hint unchecked.
  expect_refusals(
      {
          {"empty", "", "empty sound reference", ""},
          {"stdin", "-", "standard input (-) must be read by the CLI, not sent as a reference", ""},
          {"plus sign", u + ":+42", id_message + u + ":+42", ""},
          {"minus sign", u + ":-1", id_message + u + ":-1", ""},
          {"letter", u + ":4x", id_message + u + ":4x", ""},
          {"bare colon", u + ":", id_message + u + ":", ""},
          {"over 64 bits", u + ":9223372036854775808", id_message + u + ":9223372036854775808", ""},
          {"tag", "tag:Rain/Heavy", "tag:Rain/Heavy is a tag, not a sound", "use --tag Rain/Heavy"},
          {"range", "library:Foley", "library:Foley is a range, not a sound", "use --in library:Foley"},
          {"scratch alone", "scratch:", "scratch: alone is a range, not a sound", "use --in scratch: for every scratch sound"},
          {"scratch zero", "scratch:#0", "expected scratch:#<n> with n from 1 (the # column): scratch:#0", ""},
          {"scratch no hash", "scratch:1", "expected scratch:#<n> with n from 1 (the # column): scratch:1", ""},
          {"scratch hash only", "scratch:#", "expected scratch:#<n> with n from 1 (the # column): scratch:#", ""},
          {"scratch over 32 bits", "scratch:#4294967296",
           "expected scratch:#<n> with n from 1 (the # column): scratch:#4294967296", ""},
          {"set with rest", "checked:x", "checked:x takes nothing after the colon", sound_hint},
          {"long token", "result:" + std::string(129, 'a'), "not a valid result token: result:" + std::string(129, 'a'),
           "use the \"token\" field of a search sounds answer (result:<token>)"},
          {"empty token", "result:", "not a valid result token: result:", std::nullopt},
          {"at checked", "@checked", "references are written without @: @checked",
           "write checked: instead (PowerShell drops a bare @name from the command line)"},
          {"at unknown", "@foo", "unknown reference: @foo", sound_hint},
          {"unknown kind", "sound:1", "unknown reference type: sound:", sound_hint},
      },
      false);
}

TEST(SoundRefs, UuidOfEitherStoredForm) {
  // A library registered by an earlier version keeps its 32 bare digits, and the
  // ids printed for its sounds must read back as sounds, not as paths.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(kUuid) + ":7", std::string(kLowerUuid)},
      {"5eed00000000400080000000000000a1:7", "5eed00000000400080000000000000a1"},
      {"5EED00000000400080000000000000A1:7", "5eed00000000400080000000000000a1"},
  };
  // Each stored form comes back as it was written apart from letter case: hyphens are neither
  // added to the bare digits nor taken out of the other form.
  for (const auto& [text, uuid] : cases) {
    SCOPED_TRACE(text);
    auto got = parse_sound_ref(text);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, SoundRef(FileRef{uuid, 7}));
  }
  // The 32 digits before the colon already settle that this is a file reference, so the refusal
  // speaks of the id and not of a path.
  auto bad_id = parse_sound_ref("5eed00000000400080000000000000a1:x");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(
      bad_id.error().message,
      "the file id after the library uuid must be a number: 5eed00000000400080000000000000a1:x");
}

TEST(SoundRefs, UuidPrefixMustBeAWholeUuid) {
  // 35 or 37 bytes before the colon, 31 or 33 bare digits, or hyphens out of
  // place: no file reference; judged as a path.
  const std::string bare = "5eed00000000400080000000000000a1";
  // The fifth text has the right 36 bytes, but its first hyphen sits at index 7 instead of 8. The
  // last has every hyphen in place and fails on the letter g, which is no hex digit.
  for (std::string text :
       {std::string(kUuid).substr(1) + ":1", std::string(kUuid) + "0:1", bare.substr(1) + ":1",
        bare + "0:1", std::string("5eed000-00000-4000-8000-0000000000a1:1"),
        std::string("5eed0000-0000-4000-8000-0000000000g1:1")}) {
    SCOPED_TRACE(text);
    auto got = parse_sound_ref(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "not an absolute path: " + text);
  }
}

TEST(RangeRefs, ReadsEachKind) {
  auto library = parse_range_value("library:#12");
  ASSERT_TRUE(library);
  const auto& range = std::get<RangeRef>(*library);
  EXPECT_EQ(range.kind, RangeRef::Kind::Library);
  // After "#" the name is read as a number, so the range holds the integer 12 and not the text
  // "#12".
  EXPECT_EQ(range.name, NameOrId{std::int64_t{12}});
  // Blanks around the reference go; those inside it stay for the name lookup.
  auto spaced = parse_range_value("\u3000collection: Ep03 / Final \t");
  ASSERT_TRUE(spaced);
  // The wide blank (U+3000) in front and the space and tab at the end are trimmed. The space after
  // the colon lies inside the reference, so the name still begins with it.
  EXPECT_EQ(std::get<RangeRef>(*spaced).name, NameOrId{std::string(" Ep03 / Final")});
  auto dir = parse_range_value("dir:/Sounds/Rain\\Heavy");
  ASSERT_TRUE(dir);
  // As in sound paths, a backslash in a folder path is kept as part of the name.
  EXPECT_EQ(std::get<RangeRef>(*dir).path, "/Sounds/Rain\\Heavy");
  EXPECT_EQ(std::get<RangeRef>(*parse_range_value("home:")).kind, RangeRef::Kind::Home);
  EXPECT_EQ(std::get<RangeRef>(*parse_range_value("scratch:")).kind, RangeRef::Kind::Scratch);
  EXPECT_EQ(std::get<RangeRef>(*parse_range_value("library-set:Main")).kind, RangeRef::Kind::LibrarySet);
  // A result token parses to a ResultRef here as well, not to a RangeRef, so callers must handle
  // both alternatives.
  EXPECT_EQ(std::get<ResultRef>(*parse_range_value("result:abc")).token, "abc");
}

TEST(RangeRefs, RefusesMalformedRanges) {
  const std::string range_hint =
      "--in takes library:<name|#id>, libfolder:\u2026, collection:\u2026, colfolder:\u2026, library-set:\u2026, "
      "dir:<path>, scratch:, home: or result:<token>";
  const std::string checked_hint =
      "checked: is a set of sounds, not a range; pass checked: as a sound reference (an argument without --in)";
  // "#0", "#-3" and "#12a" share one message: once "#" is written, the rest must be a positive
  // integer and is not tried as a name. "CHECKED:" is recognised in capitals so that its hint can
  // explain sets, while "Library:Foley" in capitals gets the general hint. A leading "@" is
  // refused even before a valid kind such as library.
  expect_refusals(
      {
          {"id zero", "library:#0", "#<id> must be a positive integer: library:#0", ""},
          {"id negative", "library:#-3", "#<id> must be a positive integer: library:#-3", ""},
          {"id with letter", "library:#12a", "#<id> must be a positive integer: library:#12a", ""},
          {"no name", "library:", "library: needs a name or #<id>: library:", ""},
          {"capital kind word", "Library:Foley", "expected <kind>:<name> for a range, got: Library:Foley", range_hint},
          {"home with name", "home:x", "home: takes no name (it is the app's search scope), got: home:x", ""},
          {"scratch item", "scratch:#2", "a range takes scratch: (every scratch sound), got: scratch:#2",
           "pass scratch:#<n> as a sound reference"},
          {"relative dir", "dir:Sounds", "dir: needs an absolute folder path: dir:Sounds", ""},
          {"drive dir", "dir:C:\\Sounds", "dir: needs an absolute folder path: dir:C:\\Sounds", ""},
          {"tag", "tag:Rain", "a range does not take tags: tag:Rain", "use --tag Rain"},
          {"unknown", "shelf:x", "unknown range type: shelf:", range_hint},
          {"at checked", "@checked", "--in does not take @checked", checked_hint},
          {"checked", "checked:", "--in does not take checked:", checked_hint},
          {"Checked word", "CHECKED:", "--in does not take CHECKED:", checked_hint},
          {"at result", "@result:abc", "references are written without @: @result:abc",
           "write result:abc instead (PowerShell drops a bare @name from the command line)"},
          {"at other", "@library:x", "--in does not take @library:x", "ranges are written without @; " + range_hint},
      },
      true);
}

// The colon may be missing and the letter case may differ, but the word must be whole: "check"
// gets no suggestion. Text already in the right form gets none either, since there is nothing to
// correct.
TEST(RefSuggestions, NameTheLowerCaseForm) {
  EXPECT_EQ(mark_ref_suggestion("Checked").value_or(""), "checked:");
  EXPECT_EQ(mark_ref_suggestion("SELECTION:").value_or(""), "selection:");
  EXPECT_FALSE(mark_ref_suggestion("checked:"));
  EXPECT_FALSE(mark_ref_suggestion("check"));
}

}  // namespace
}  // namespace orvane::cli::queries
