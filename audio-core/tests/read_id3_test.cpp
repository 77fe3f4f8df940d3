// ID3v2 frames and the legacy text rules (CP932, UTF-16, Latin-1).
#include <gtest/gtest.h>

#include "read/tag_readers.h"
#include "read/text_decode.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

// The reader gets only the bytes, so an empty result means that it kept nothing from the tag. The
// version is the digit after ID3v2, 3 unless a test asks for another.
std::optional<AudioMetadata> tag(std::initializer_list<Bytes> frames, int version = 3) {
  const Bytes t = id3_tag(frames, version);
  return read_id3v2_tag(bytes::as_bytes(t));
}

TEST(Id3Text, EncodingZeroGuessesJapaneseElseLatin1) {
  struct Case {
    const char* name;
    Bytes raw;
    std::string want;
  };
  // The expected text shows which reading was taken. In "Caf\xE9" the last byte begins a two-byte
  // character in UTF-8 and CP932 alike and nothing follows it, so only Latin-1 is left. The bytes
  // 87 40 read as Latin-1 are U+0087 and "@", which is C2 87 40 in UTF-8.
  const Case cases[] = {
      {"cp932 title", "\x8C\xF8\x89\xCA\x89\xB9", "効果音"},
      {"latin-1 Café", "Caf\xE9", "Café"},
      {"utf-8 is taken as is", "雨の音", "雨の音"},
      // CP932 vendor row: decodes, but without kana or ideographs stays Latin-1.
      {"no kana: latin-1", "\x87\x40", "\xC2\x87@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = tag({id3_text("TIT2", c.raw)});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, c.want);
  }
}

TEST(Id3Text, Utf16Frames) {
  // The lengths are given because the literals hold zero bytes, at which a plain string
  // constructor would stop. The first byte is the frame's encoding: 1 is UTF-16 with a byte order
  // mark, 2 is big-endian UTF-16 without one.
  const Bytes no_bom = Bytes("\x01", 1) + Bytes("R\0a\0i\0n\0", 8);
  const Bytes be_bom = Bytes("\x01\xFE\xFF\0R\0a", 7);
  // The pair D83D DE00 must be joined into one character: 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  const Bytes enc2 = Bytes("\x02\x30\x42\xD8\x3D\xDE\x00", 7);  // あ + U+1F600
  EXPECT_EQ(decode_id3_text_frame(bytes::as_bytes(no_bom)), "Rain") << "no mark: little-endian";
  EXPECT_EQ(decode_id3_text_frame(bytes::as_bytes(be_bom)), "Ra");
  EXPECT_EQ(decode_id3_text_frame(bytes::as_bytes(enc2)), "あ😀");
  // One byte after the encoding is less than a UTF-16 unit, so there is no text.
  EXPECT_FALSE(decode_id3_text_frame(bytes::as_bytes(Bytes("\x01\x00", 2))));
  // The text ends at the zero byte: the "x" behind it does not count, and the two spaces before it
  // trim to nothing.
  EXPECT_FALSE(decode_id3_text_frame(bytes::as_bytes(Bytes("\x03  \x00x", 5))))
      << "blank text is nothing";
}

TEST(Id3Frames, NumbersGenresDatesAndOrder) {
  // The tag is version 4 while the text frames are built without naming one. That works because
  // sizes below 128 are written alike in ID3v2.3 and ID3v2.4. Of two titles the later one stays.
  auto m = tag({id3_text("TIT2", "one"), id3_text("TIT2", "two"), id3_text("TDRC", "2001"),
                id3_text("TYER", "1999"), id3_text("TCON", "(17)"), id3_text("TRCK", "3/12"),
                id3_text("TPOS", "2"), id3_text("TBPM", "120.5"), id3_text("TCMP", "TRUE"),
                id3_frame("COMM", Bytes("\0eng", 4) + "desc" + '\0' + "the comment")},
               4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "two");
  EXPECT_EQ(m->creation_date, "2001") << "the first date frame wins";
  EXPECT_EQ(m->genre, "Rock");
  EXPECT_EQ(m->track_number, 3u);
  EXPECT_EQ(m->track_total, 12u);
  EXPECT_EQ(m->disc_number, 2u);
  EXPECT_FALSE(m->disc_total);
  EXPECT_EQ(m->bpm, 120.5f);
  EXPECT_EQ(m->compilation, true);
  EXPECT_EQ(m->comment, "the comment");
}

// The body is an encoding byte of zero, a three-letter language, the description, a zero byte that
// ends it, then the text. With an empty description that zero follows the language directly.
Bytes comm(std::string_view description, std::string_view text) {
  return id3_frame("COMM", Bytes("\0eng", 4) + Bytes(description) + '\0' + Bytes(text));
}

TEST(Id3Frames, TheCommentIsTheOneMeantForPeople) {
  // Players store gapless, loudness and CD database data as COMM frames; a
  // last-wins rule made them the sound's description.
  struct Case {
    const char* name;
    // An initializer_list only points at its elements. Brace-initialising the aggregate keeps them
    // alive as long as `cases`; a constructor on Case that copied the list would leave it
    // dangling.
    std::initializer_list<Bytes> frames;
    std::optional<std::string> want;
  };
  // Unlike titles, a later comment does not replace an earlier one of the same rank: "take 3"
  // stays although "take 4" follows.
  const Case cases[] = {
      {"empty description wins over later machine values",
       {comm("", "Door slam, close"), comm("iTunSMPB", " 00000000 00000210 0000096C"),
        comm("iTunNORM", " 000001A4 00000190"), comm("iTunes_CDDB_IDs", "11+ABCDEF")},
       "Door slam, close"},
      {"empty description wins over an earlier described one",
       {comm("notes", "take 3"), comm("", "Door slam")},
       "Door slam"},
      {"else the first with a human description",
       {comm("iTunNORM", " 000001A4"), comm("notes", "take 3"), comm("more", "take 4")},
       "take 3"},
      {"machine values alone give no comment",
       {comm("iTunSMPB", " 00000000 00000210"), id3_text("TIT2", "x")},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = tag(c.frames);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->comment, c.want);
  }
}

TEST(Id3Frames, DatesAreBuiltYearFirst) {
  struct Case {
    const char* name;
    std::initializer_list<Bytes> frames;
    std::string want;
  };
  // TDAT holds day then month, so "2803" is 28 March and can only be turned round once the year is
  // known, whichever frame comes first. "28.3" has the right length but is not all digits, so the
  // year stands alone.
  const Case cases[] = {
      // The day and month came first and were taken for the date: "2803".
      {"TDAT before TYER", {id3_text("TDAT", "2803"), id3_text("TYER", "2019")}, "2019-03-28"},
      {"TYER then TDAT", {id3_text("TYER", "2019"), id3_text("TDAT", "2803")}, "2019-03-28"},
      {"TYER alone", {id3_text("TYER", "1999")}, "1999"},
      {"malformed TDAT is left out", {id3_text("TDAT", "28.3"), id3_text("TYER", "1999")}, "1999"},
      {"TDRC wins whatever comes first",
       {id3_text("TYER", "1999"), id3_text("TDAT", "0101"), id3_text("TDRC", "2001-05-06")},
       "2001-05-06"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = tag(c.frames);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->creation_date, c.want);
  }
  // TDAT is the only frame here, so with nothing stored the whole tag comes back empty.
  EXPECT_FALSE(tag({id3_text("TDAT", "2803")})) << "a day without a year is no date";
}

TEST(TagNumbers, TempoIsADecimalNumberWhateverTheLocale) {
  // The desktop switches the process to the user's locale; tags are written
  // with a point everywhere.
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  // The whole text has to be a number: "120,5" must not become 120, nor "1e2" become 1 or 100.
  // Outer spaces and a leading plus are allowed.
  const Case cases[] = {{"120.5", 120.5f}, {" 96 ", 96.0f}, {"+90", 90.0f}, {"120,5", std::nullopt},
                        {"0x10", std::nullopt}, {"1e2", std::nullopt}, {"fast", std::nullopt},
                        {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal_number(c.text), c.want);
    // The title keeps the tag from being empty when the tempo is refused, so a missing bpm can be
    // told from a missing tag.
    auto id3 = tag({id3_text("TBPM", c.text), id3_text("TIT2", "t")});
    ASSERT_TRUE(id3);
    EXPECT_EQ(id3->bpm, c.want);
    const std::string comment = std::string("TEMPO=") + c.text;
    const Bytes block = vorbis_comments({comment, "TITLE=t"});
    auto vorbis = read_vorbis_comments(bytes::as_bytes(block));
    ASSERT_TRUE(vorbis);
    EXPECT_EQ(vorbis->bpm, c.want);
  }
}

// Text after a genre number wins over the number, and a number without a known name stays as
// written. In a number pair the first part is required, while an unreadable total is dropped
// without losing the first.
TEST(Id3Frames, GenreAndNumberPairRules) {
  EXPECT_EQ(parse_id3_genre("(17)Rock & Roll"), "Rock & Roll");
  EXPECT_EQ(parse_id3_genre("(145)"), "(145)");
  EXPECT_EQ(parse_id3_genre("Ambient"), "Ambient");
  EXPECT_EQ(parse_id3_genre(" (26) "), "Ambient");
  EXPECT_FALSE(parse_number_pair("x/12"));
  auto only = parse_number_pair("3");
  ASSERT_TRUE(only);
  EXPECT_FALSE(only->second);
  auto bad_total = parse_number_pair("+4/x");
  ASSERT_TRUE(bad_total);
  EXPECT_EQ(bad_total->first, 4u);
  EXPECT_FALSE(bad_total->second);
}

TEST(Id3Frames, TagsThatGiveNothing) {
  // Ten zero bytes fill the place of a frame header and end the reading, so the title behind them
  // is not reached.
  EXPECT_FALSE(tag({Bytes(10, '\0') + id3_text("TIT2", "x")})) << "padding first";
  const Bytes cut = id3_tag({id3_text("TIT2", "a long enough title")});
  EXPECT_FALSE(read_id3v2_tag(bytes::as_bytes(cut.substr(0, cut.size() - 3))))
      << "tag does not fit";
  // A stored false still counts as content, so the tag must be there.
  EXPECT_FALSE(tag({id3_text("TCMP", "0")}) ? false : true) << "TCMP 0 stores false";
  EXPECT_EQ(tag({id3_text("TCMP", "0")})->compilation, false);
}

TEST(LegacyText, InfoAndAiffValues) {
  EXPECT_EQ(decode_legacy_text(bytes::as_bytes(Bytes("\x8C\xF8\x89\xCA\x89\xB9"))), "効果音");
  // The literal is split because a hex escape takes in all hex digits that follow: "\xBFabc" would
  // be one escape. The byte order mark stays in the text.
  EXPECT_EQ(decode_legacy_text(bytes::as_bytes(Bytes("\xEF\xBB\xBF"
                                                     "abc"))),
            "\xEF\xBB\xBF"
            "abc");
  // Neither UTF-8 nor CP932: UTF-8 with replacement characters.
  EXPECT_EQ(decode_legacy_text(bytes::as_bytes(Bytes("a\x85\xFF"))), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  // UTF-16LE is cut at its first zero byte: only its first character survives.
  EXPECT_EQ(decode_legacy_text(bytes::as_bytes(Bytes("R\0a\0", 4))), "R");
  // The first three bytes are U+3000, the ideographic space, which trimming by ASCII white space
  // alone would leave.
  EXPECT_EQ(decode_legacy_text(bytes::as_bytes(Bytes("\xE3\x80\x80 x \t"))), "x")
      << "Unicode white space trimmed";
}

}  // namespace
}  // namespace orvane::audio_core
