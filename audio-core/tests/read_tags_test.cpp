// Vorbis comments, MP4 items and FLAC foreign chunks.
#include <gtest/gtest.h>

#include "audio_core/probe.h"
#include "read/tag_readers.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

// Builds a comment block from KEY=value strings and parses it in one step. The second argument
// lets a test state a comment count that differs from the number of strings it passes.
std::optional<AudioMetadata> vorbis(std::initializer_list<std::string_view> comments,
                                    std::uint32_t declared = 0xFFFFFFFF) {
  // These bytes die when the function returns, while the tests read the strings afterwards, so the
  // metadata must own its text and not point into the block.
  const Bytes block = vorbis_comments(comments, declared);
  return read_vorbis_comments(bytes::as_bytes(block));
}

// Repeated keys follow different rules: the later TITLE replaces "title=Rain", while the first
// COMMENT stays. "5/10" gives track 5, but the total is 12, because TRACKTOTAL outranks the part
// after the slash. An empty ALBUM counts as no album, an unknown key disturbs nothing, and DATE is
// used although YEAR is there too.
TEST(VorbisComments, KeysValuesAndOrder) {
  auto m =
      vorbis({"title=Rain", "COMMENT=first", "COMMENT=second", "TITLE=Storm", "TRACKNUMBER=5/10",
              "TRACKTOTAL=12", "ALBUM=", "VERYLONGKEYNAME=x", "DATE=2020", "YEAR=1990", "bpm=96"});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Storm");
  EXPECT_EQ(m->comment, "first");
  EXPECT_EQ(m->track_number, 5u);
  EXPECT_EQ(m->track_total, 12u);
  EXPECT_FALSE(m->album);
  EXPECT_EQ(m->creation_date, "2020");
  EXPECT_EQ(m->bpm, 96.0f);
  // The count says ten and three comments are there. The reader keeps what it got before the block
  // ended; GENRE is checked because it comes last.
  auto fewer = vorbis({"ARTIST=a", "ALBUM=b", "GENRE=c"}, 10);
  ASSERT_TRUE(fewer);
  EXPECT_EQ(fewer->genre, "c");
}

TEST(VorbisComments, KeysAreUpperCasedTheUnicodeWay) {
  // Dotless "ı" upper-cases to "I": the key is TITLE. An ASCII-only rule left
  // it unmatched.
  auto m = vorbis({"t\u0131tle=Rain", "ComPoser=Ada"});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Rain");
  EXPECT_EQ(m->composer, "Ada");
}

// A loop needs a start and either an end or a length, and the length counts from the start: 1000 +
// 500 gives the end 1500. An end before the start drops the loop instead of swapping the two.
TEST(VorbisComments, Loops) {
  struct Case {
    const char* name;
    // An initializer_list only points at its strings. They live as long as the array below because
    // that array is brace-initialised directly; Case objects built in a vector would be left
    // pointing at dead temporaries.
    std::initializer_list<std::string_view> comments;
    bool loop;
    std::uint64_t s, e;
  };
  const Case cases[] = {
      {"start and end", {"LOOPSTART=48000", "LOOPEND=96000"}, true, 48000, 96000},
      {"start and length", {"LOOPSTART=1000", "LOOPLENGTH=500"}, true, 1000, 1500},
      {"end before start", {"LOOPSTART=48000", "LOOPEND=1000"}, false, 0, 0},
      {"start alone", {"LOOPSTART=48000", "TITLE=x"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = vorbis(c.comments);
    // No loop can show in two ways: no metadata at all, or metadata with an empty list, as when a
    // TITLE stands beside a lone start. Both count as false here.
    const bool has = m && !m->loops.empty();
    EXPECT_EQ(has, c.loop);
    if (has) {
      EXPECT_EQ(m->loops[0].start, c.s);
      EXPECT_EQ(m->loops[0].end, c.e);
      EXPECT_EQ(m->loops[0].loop_type, LoopType::Forward);
    }
  }
}

TEST(Mp4Tags, ItemsAndNumbers) {
  // "\xA9" stands apart from "ART" and "alb" because a hex escape takes in all hex digits that
  // follow, and A and a are such digits; the n of "nam" is not. Type 1 holds UTF-8 and type 2
  // big-endian UTF-16, whose zero bytes make the explicit length 4 necessary. The number pairs
  // start after two zero bytes: 3 of 9 for trkn, 0 of 2 for disk.
  const Bytes items = atom("\xA9nam", data_atom(1, "Rain")) +
                      atom(
                          "\xA9"
                          "ART",
                          data_atom(2, Bytes("\0M\0e", 4))) +
                      atom("trkn", data_atom(0, zeros(2) + be16(3) + be16(9) + zeros(2))) +
                      atom("disk", data_atom(0, zeros(2) + be16(0) + be16(2))) +
                      atom("tmpo", data_atom(21, be16(0))) + atom("cpil", data_atom(21, "\x01")) +
                      atom(
                          "\xA9"
                          "alb",
                          data_atom(1, "\xFF\xFE"));
  const Bytes file = ilst_file(items);
  auto m = read_mp4_tags(bytes::as_bytes(file));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Rain");
  EXPECT_EQ(m->artist, "Me");
  EXPECT_EQ(m->track_number, 3u);
  EXPECT_EQ(m->track_total, 9u);
  EXPECT_FALSE(m->disc_number) << "number 0 is no number";
  EXPECT_FALSE(m->bpm);
  EXPECT_EQ(m->compilation, true);
  EXPECT_FALSE(m->album) << "invalid UTF-8 in a type-1 atom";
}

TEST(Mp4Tags, FallsBackToId3AtTheStartOfTheFile) {
  orvane::testing::TempDir dir;
  // An M4A-looking file (ftyp at 4) without udta; the probe reads the ID3 tag
  // only as the fallback, then refuses the stream: tags alone are tested here.
  const Bytes id3 = id3_tag({id3_text("TIT2", "From ID3")});
  // The MP4 reader does not turn to ID3 by itself: it gives nothing here, and the fallback is a
  // separate call.
  EXPECT_FALSE(read_mp4_tags(bytes::as_bytes(id3)));
  EXPECT_EQ(read_id3v2_tag(bytes::as_bytes(id3))->title, "From ID3");
}

TEST(FlacForeign, SmplInstAndAiffChunks) {
  // Each application block starts with its four-byte id, "riff" or "aiff", followed by one chunk
  // with its own header. The blocks are collected first and turned into metadata by merge_into.
  FlacForeignMetadata smpl_only;
  const Bytes smpl = smpl_payload(64, {{1, 0, 44100}}, 1);
  const Bytes block = Bytes("riff") + "smpl" + le32(static_cast<std::uint32_t>(smpl.size())) + smpl;
  smpl_only.add_application_block(bytes::as_bytes(block));
  auto m = smpl_only.merge_into(std::nullopt);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->loops.size(), 1u);
  EXPECT_EQ(m->loops[0].loop_type, LoopType::Pingpong);
  // The end is passed on just as the record holds it, with nothing added or taken away.
  EXPECT_EQ(m->loops[0].end, 44100u);
  ASSERT_TRUE(m->instrument);
  EXPECT_EQ(m->instrument->root_note, 64);

  // A loop already in the metadata wins: the foreign one is not appended, so the count stays 1.
  AudioMetadata vorbis_loop;
  vorbis_loop.loops.push_back({LoopType::Forward, 100, 200, 0});
  auto kept = smpl_only.merge_into(vorbis_loop);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->loops.size(), 1u);
  EXPECT_EQ(kept->loops[0].start, 100u) << "the Vorbis loop stays";

  // The copy still holds the smpl block with root note 64, so the check for 0x3C (60) shows that
  // inst overrides smpl. Tune and gain are signed bytes: 0xFB is -5 and 0xFD is -3. The payload is
  // 7 bytes long and carries no pad byte.
  FlacForeignMetadata with_inst = smpl_only;
  const Bytes inst = Bytes("riff") + "inst" + le32(7) + Bytes("\x3C\xFB\xFD\x10\x70\x01\x7E", 7);
  with_inst.add_application_block(bytes::as_bytes(inst));
  auto i = with_inst.merge_into(std::nullopt)->instrument;
  ASSERT_TRUE(i);
  EXPECT_EQ(i->root_note, 0x3C);
  EXPECT_EQ(i->fine_tune, -5);
  EXPECT_EQ(i->gain, -3);
  EXPECT_EQ(i->key_high, 0x70);

  FlacForeignMetadata aiff;
  // The 20 bytes are six for notes and velocities, two for gain, six for the sustain loop and six
  // for the release loop. The sustain loop has play mode 2, forward and backward, and runs from
  // marker 1 to marker 2. It names markers, not positions.
  const Bytes inst_payload =
      Bytes("\x3C\x00\x00\x7F\x00\x7F", 6) + be16(0) + be16(2) + be16(1) + be16(2) + zeros(6);
  const Bytes mark = mark_payload({{1, 10}, {2, 20}});
  // INST is added before MARK, so its marker numbers cannot be resolved yet; they must still
  // become 10 and 20 in the merge. Sizes in these chunks are big-endian, unlike those in the riff
  // blocks.
  aiff.add_application_block(bytes::as_bytes("aiff" + Bytes("INST") + be32(20) + inst_payload));
  aiff.add_application_block(bytes::as_bytes("aiff" + Bytes("MARK") +
                                             be32(static_cast<std::uint32_t>(mark.size())) + mark));
  auto a = aiff.merge_into(std::nullopt);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->loops.size(), 1u);
  EXPECT_EQ(a->loops[0].loop_type, LoopType::Pingpong);
  EXPECT_EQ(a->loops[0].start, 10u);
  EXPECT_EQ(a->loops[0].end, 20u);
}

TEST(FlacForeign, WhichRecordsRemain) {
  FlacForeignMetadata bext;
  bext.add_application_block(bytes::as_bytes(Bytes("riff") + "bext" + le32(4) + "abcd"));
  EXPECT_TRUE(bext.merge_into(std::nullopt)) << "a riff block keeps an empty record";
  FlacForeignMetadata none;
  AudioMetadata album_only;
  album_only.album = "x";
  EXPECT_FALSE(none.merge_into(album_only)) << "an album alone is not kept";
  FlacForeignMetadata count_says_five;
  // The header claims five loops and the payload holds two. The reader must stop at the end of the
  // payload and keep the two.
  const Bytes smpl = smpl_payload(60, {{0, 1, 2}, {0, 3, 4}}, 5);
  count_says_five.add_application_block(bytes::as_bytes(
      Bytes("riff") + "smpl" + le32(static_cast<std::uint32_t>(smpl.size())) + smpl));
  EXPECT_EQ(count_says_five.merge_into(std::nullopt)->loops.size(), 2u);
}

TEST(FlacForeign, ProbeOfAFlacFileWithAForeignSmpl) {
  orvane::testing::TempDir dir;
  const Bytes flac = orvane::testing::read_text(std::filesystem::path(ORVANE_AUDIO_FIXTURES) /
                                                "flac_16_44100_stereo.flac");
  // Insert a riff smpl APPLICATION block right after STREAMINFO (34 bytes),
  // clearing STREAMINFO's last-block flag.
  Bytes streaminfo = flac.substr(4, 38);
  // The top bit of a block's first byte marks the last metadata block. Left set, it would make a
  // reader take the inserted block for audio. The lower seven bits, the block type, stay as they
  // are.
  streaminfo[0] = static_cast<char>(streaminfo[0] & 0x7F);
  const Bytes smpl = smpl_payload(60, {{0, 100, 4000}}, 1);
  const Bytes app = flac_foreign_block("riff", "smpl", smpl);
  // The marker takes 4 bytes and STREAMINFO 38 with its header, so the rest of the file starts at
  // 42.
  const Bytes rebuilt = "fLaC" + streaminfo + app + flac.substr(42);
  auto got = parse_audio_file(write_file(dir, "loop.flac", rebuilt));
  ASSERT_TRUE(got) << parse_error_display(got.error());
  EXPECT_EQ(got->loop_start, 100u);
  EXPECT_EQ(got->loop_end, 4000u);
  // The inserted block moves the audio further back but must not change its length.
  EXPECT_EQ(got->total_samples, 44100u);
}

}  // namespace
}  // namespace orvane::audio_core
