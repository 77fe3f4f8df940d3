// WAV and RF64 chunk walks on tiny files built here.
#include <gtest/gtest.h>

#include "audio_core/probe.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

// The directory lives only for this call, so tests can look at the result but not at the file.
// Those that need a path for read_wav_chunk write their own.
Result<AudioFileInfo, AudioParseError> parse(const Bytes& bytes) {
  orvane::testing::TempDir dir;
  return parse_audio_file(write_file(dir, "t.wav", bytes));
}

TEST(WavReader, FormatBlocks) {
  auto plain = parse(wav_file({fmt_chunk(1, 2, 44100, 16), data_chunk(zeros(40))}));
  ASSERT_TRUE(plain) << parse_error_display(plain.error());
  EXPECT_EQ(plain->encoding, "pcm");
  EXPECT_FALSE(plain->channel_mask);
  // 40 bytes over 4 bytes a frame make 10 frames. The bit rate is in whole kbit/s, rounded down:
  // 44100 * 2 * 16 is 1,411,200 bit/s, so 1411. The data starts after the 12-byte file header, the
  // 24-byte fmt chunk and the 8-byte data header.
  EXPECT_EQ(plain->total_samples, 10u);
  EXPECT_EQ(plain->bit_rate, 1411u);
  EXPECT_EQ(plain->data_offset, 12u + 24u + 8u);

  // The last two arguments are the channel mask and the sub-format. For an extensible chunk the
  // sub-format decides the encoding: 3 is float, as format 3 is in a plain chunk.
  auto ext = parse(wav_file({fmt_extensible(2, 48000, 32, 0x3, 3), data_chunk(zeros(64))}));
  ASSERT_TRUE(ext) << parse_error_display(ext.error());
  EXPECT_EQ(ext->encoding, "float");
  EXPECT_EQ(ext->channel_mask, 0x3u);

  auto wide = parse(wav_file({fmt_chunk(3, 1, 8000, 64), data_chunk(zeros(16))}));
  ASSERT_TRUE(wide) << parse_error_display(wide.error());
  EXPECT_EQ(wide->encoding, "float");
  EXPECT_EQ(wide->total_samples, 2u);
}

// The whole text is compared, so a change of wording in the reader has to be made here too.
TEST(WavReader, RefusesWithTheReadersTexts) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string display;
  };
  // The order of the checks shows in the texts. The format code is judged before the sample width:
  // 4-bit ADPCM is refused for its code, 4-bit PCM for its width. The 14-byte fmt chunk is refused
  // for its size, not for its format 0. The short extensible one has 22 bytes, enough for a plain
  // format but not for the extension. A block align of 5 leaves a remainder over 2 channels, and
  // one of 6 puts a mono sample into 6 bytes.
  const Case cases[] = {
      {"4-bit", wav_file({fmt_chunk(1, 1, 8000, 4), data_chunk(zeros(4))}),
       "未対応フォーマット: 4bit は未対応です"},
      {"12-bit float", wav_file({fmt_chunk(3, 1, 8000, 12), data_chunk(zeros(4))}),
       "未対応フォーマット: 12bit は未対応です"},
      // Only whole-byte widths: 12 and 20 bits are refused, in any container.
      {"12-bit integer", wav_file({fmt_chunk(1, 1, 8000, 12), data_chunk(zeros(4))}),
       "未対応フォーマット: 12bit は未対応です"},
      {"20-bit integer", wav_file({fmt_chunk(1, 2, 8000, 20), data_chunk(zeros(12))}),
       "未対応フォーマット: 20bit は未対応です"},
      {"20-bit extensible", wav_file({fmt_extensible(2, 8000, 20, 3, 1), data_chunk(zeros(12))}),
       "未対応フォーマット: 20bit は未対応です"},
      // Encodings that are not linear samples: read as PCM they would be noise.
      {"µ-law", wav_file({fmt_chunk(7, 1, 8000, 8), data_chunk(zeros(4))}),
       "未対応フォーマット: AudioFormat 0x0007 は未対応です"},
      {"A-law", wav_file({fmt_chunk(6, 1, 8000, 8), data_chunk(zeros(4))}),
       "未対応フォーマット: AudioFormat 0x0006 は未対応です"},
      {"MS ADPCM", wav_file({fmt_chunk_aligned(2, 1, 8000, 4, 256), data_chunk(zeros(4))}),
       "未対応フォーマット: AudioFormat 0x0002 は未対応です"},
      {"IMA ADPCM", wav_file({fmt_chunk_aligned(0x11, 2, 8000, 4, 512), data_chunk(zeros(4))}),
       "未対応フォーマット: AudioFormat 0x0011 は未対応です"},
      {"MPEG in wav", wav_file({fmt_chunk_aligned(0x50, 2, 44100, 0, 1), data_chunk(zeros(4))}),
       "未対応フォーマット: AudioFormat 0x0050 は未対応です"},
      {"mp3 in wav", wav_file({fmt_chunk(0x55, 1, 8000, 16), data_chunk(zeros(4))}),
       "未対応フォーマット: AudioFormat 0x0055 は未対応です"},
      {"extensible µ-law", wav_file({fmt_extensible(1, 8000, 8, 4, 7), data_chunk(zeros(4))}),
       "未対応フォーマット: SubFormat 0x0007 は未対応です"},
      // Frame layouts no decoder steps through.
      {"block align splits a sample",
       wav_file({fmt_chunk_aligned(1, 2, 8000, 16, 5), data_chunk(zeros(10))}),
       "未対応フォーマット: block_align 5 が 2ch で割り切れません"},
      {"sample in more than 4 bytes",
       wav_file({fmt_chunk_aligned(1, 1, 8000, 16, 6), data_chunk(zeros(12))}),
       "未対応フォーマット: 16bit を 6 バイトに収めた形式は未対応です"},
      {"extensible sub-format",
       wav_file({fmt_extensible(1, 8000, 16, 4, 0x92), data_chunk(zeros(4))}),
       "未対応フォーマット: SubFormat 0x0092 は未対応です"},
      {"short extensible",
       wav_file({riff_chunk("fmt ", le16(0xFFFE) + zeros(20)), data_chunk(zeros(4))}),
       "無効なヘッダー: EXTENSIBLEフォーマットですが、拡張情報がありません"},
      {"short fmt", wav_file({riff_chunk("fmt ", zeros(14)), data_chunk(zeros(4))}),
       "無効なヘッダー: fmtチャンクが小さすぎます"},
      {"no fmt", wav_file({data_chunk(zeros(4))}), "必要なチャンクがありません: fmt "},
      {"no data", wav_file({fmt_chunk(1, 1, 8000, 16)}), "必要なチャンクがありません: data"},
      // A rate of 0 cannot be played or measured.
      {"zero rate", wav_file({fmt_chunk(1, 1, 0, 16), data_chunk(zeros(4))}),
       "無効なヘッダー: サンプルレートが0です"},
      {"rf64 without ds64",
       wav_file({fmt_chunk(1, 1, 8000, 16), "data" + le32(0xFFFFFFFF) + zeros(8)}, "RF64"),
       "必要なチャンクがありません: ds64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(parse_error_display(got.error()), c.display);
  }
}

// Frames are as long as the file's block align says: 24-bit samples may be
// padded to 4 bytes.
TEST(WavReader, FrameSizeFromTheBlockAlign) {
  struct Case {
    const char* name;
    Bytes fmt;
    std::size_t data_bytes;
    // The value expected in the result, which can differ from the one in the file. An align of 0
    // for 24-bit stereo becomes 2 * 3 = 6, and one of 2 for 16-bit stereo becomes 4. A larger one
    // is kept: 8 for 24-bit stereo makes 80 bytes 10 frames.
    std::uint32_t block_align;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"16-bit stereo", fmt_chunk(1, 2, 8000, 16), 40, 4, 10},
      {"24-bit mono, odd block", fmt_chunk(1, 1, 8000, 24), 33, 3, 11},
      {"24-bit stereo in 4 bytes", fmt_chunk_aligned(1, 2, 8000, 24, 8), 80, 8, 10},
      {"24-bit extensible", fmt_extensible(2, 8000, 24, 3, 1), 60, 6, 10},
      {"16-bit 3 channels, odd block", fmt_chunk(1, 3, 8000, 16), 60, 6, 10},
      // Writers that left the block align unset or too small for the samples.
      {"block align 0", fmt_chunk_aligned(1, 2, 8000, 24, 0), 60, 6, 10},
      {"block align of one channel", fmt_chunk_aligned(1, 2, 8000, 16, 2), 40, 4, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(wav_file({c.fmt, data_chunk(zeros(c.data_bytes))}));
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_EQ(got->block_align, c.block_align);
    // The frame size must match the corrected align, or code that steps by it would disagree with
    // the frame count.
    EXPECT_EQ(pcm_frame_bytes(*got), c.block_align);
    EXPECT_EQ(got->total_samples, c.frames);
  }
}

// The reader takes every whole-byte width, integer or float (whether it
// plays is the decoder's call), and a format of 0 channels as a file of
// nothing.
TEST(WavReader, WholeByteWidthsAndEmptyFormatsAreRead) {
  struct Case {
    const char* name;
    Bytes fmt;
    std::size_t data_bytes;
    std::uint64_t frames;
    std::uint32_t bit_rate;
  };
  // The bit rates are rate * channels * bits / 1000, so 8000 * 64 / 1000 is 512. With zero
  // channels a frame has no bytes; the reader must not divide by that, and gives 0 frames and a
  // bit rate that is set to 0, not left empty.
  const Case cases[] = {
      {"64-bit integer", fmt_chunk(1, 1, 8000, 64), 16, 2, 512},
      {"64-bit extensible integer", fmt_extensible(1, 8000, 64, 0x4, 1), 16, 2, 512},
      {"16-bit float", fmt_chunk(3, 1, 8000, 16), 4, 2, 128},
      {"zero channels", fmt_chunk(1, 0, 8000, 16), 4, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(wav_file({c.fmt, data_chunk(zeros(c.data_bytes))}));
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_EQ(got->total_samples, c.frames);
    EXPECT_EQ(got->bit_rate, c.bit_rate);
    EXPECT_EQ(got->duration, double(c.frames) / 8000.0);
  }
}

TEST(WavReader, ChunkWalkEdges) {
  // data before fmt, an odd chunk with its pad byte, a declared size past the
  // end of the file.
  auto odd =
      parse(wav_file({data_chunk(zeros(4)), riff_chunk("junk", "abc"), fmt_chunk(1, 1, 8000, 16)}));
  ASSERT_TRUE(odd) << parse_error_display(odd.error());
  // The fmt chunk comes after a 3-byte chunk, so it is found only if the walk steps over the pad
  // byte. The data found earlier is measured once the format is known: 4 bytes at 2 a frame.
  EXPECT_EQ(odd->total_samples, 2u);

  // Recorders that crashed or streamed leave a placeholder size: a 0.155 s
  // file was reported as 134,217 s long.
  for (const std::uint32_t declared : {1000000u, 0xFFFFFFFFu}) {
    // Without a ds64 chunk, 0xFFFFFFFF is no marker but one more size that is too large. Both are
    // cut to the 2480 bytes present: 1240 frames, or 0.155 s at 8000 Hz.
    SCOPED_TRACE(declared);
    auto oversized =
        parse(wav_file({fmt_chunk(1, 1, 8000, 16), "data" + le32(declared) + zeros(2480)}));
    ASSERT_TRUE(oversized);
    EXPECT_EQ(oversized->total_samples, 1240u) << "the data is what the file holds";
    EXPECT_EQ(oversized->data_size, 2480u);
    EXPECT_NEAR(oversized->duration, 0.155, 1e-9);
  }

  // A file that ends inside a later chunk's payload still parses.
  auto cut = parse(
      wav_file({fmt_chunk(1, 1, 8000, 16), data_chunk(zeros(4)), "LIST" + le32(400) + "INFO"}));
  // The LIST chunk claims 400 bytes and holds 4.
  EXPECT_TRUE(cut);
}

TEST(WavReader, Rf64TakesTheDataSizeFromDs64) {
  // The ds64 size (40 bytes) counts, not the 32-bit marker; the huge-file
  // probe test covers sizes past 4 GiB.
  const Bytes ds64 = riff_chunk("ds64", le64(0) + le64(40) + le64(10) + le32(0));
  for (const char* magic : {"RF64", "BW64"}) {
    SCOPED_TRACE(magic);
    auto got = parse(
        wav_file({ds64, fmt_chunk(1, 2, 48000, 16), "data" + le32(0xFFFFFFFF) + zeros(64)}, magic));
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_EQ(got->format_type, "wav");
    // The file has 64 bytes after the data header, so 40 can come only from ds64, not from the end
    // of the file. At 4 bytes a frame that is 10 frames.
    EXPECT_EQ(got->data_size, 40u);
    EXPECT_EQ(got->total_samples, 10u);
    EXPECT_EQ(got->data_offset, 12u + 36u + 24u + 8u);
  }
}

// The chunks after an RF64 data chunk are found only through ds64's size.
TEST(WavReader, Rf64ChunksAfterTheDataAreRead) {
  const Bytes ds64 = riff_chunk("ds64", le64(0) + le64(40) + le64(10) + le32(0));
  // Taken literally, this size would put the next chunk far past the end of the file. The 40 from
  // ds64 leads to the LIST chunk right behind the zeros.
  const Bytes data = "data" + le32(0xFFFFFFFF) + zeros(40);
  for (const char* magic : {"RF64", "BW64"}) {
    SCOPED_TRACE(magic);
    auto got = parse(wav_file(
        {ds64, fmt_chunk(1, 2, 48000, 16), data, info_list({{"INAM", "Creak"}}),
         smpl_chunk({{0, 2, 8}}), riff_chunk("id3 ", id3_tag({id3_text("TPE1", "Someone")}))},
        magic));
    ASSERT_TRUE(got) << parse_error_display(got.error());
    ASSERT_TRUE(got->metadata);
    // The title comes from the INFO list, the artist from the id3 chunk and the loop from smpl, so
    // the walk must have reached all three.
    EXPECT_EQ(got->metadata->title, "Creak");
    EXPECT_EQ(got->metadata->artist, "Someone");
    EXPECT_EQ(got->loop_start, 2u);
    EXPECT_EQ(got->loop_end, 8u);
  }
}

TEST(WavChunk, IsFoundByTheReadersWalk) {
  const Bytes ds64 = riff_chunk("ds64", le64(0) + le64(40) + le64(10) + le32(0));
  const Bytes unsized = "data" + le32(0xFFFFFFFF) + zeros(40);
  const Bytes fmt = fmt_chunk(1, 2, 48000, 16);
  const Bytes ixml = ixml_chunk("<BWFXML/>");  // odd: a pad byte follows
  struct Case {
    const char* name;
    Bytes bytes;
    // An error and an absent chunk are different answers: the call succeeds with an empty optional
    // when a sound file has no such chunk.
    std::optional<Bytes> want;  // the payload, or none
    // The most payload bytes to return. A payload longer than this is shortened, whereas one that
    // the end of the file cuts short counts as absent.
    std::size_t cap = 100;
  };
  // Some of these files have no data chunk at all. The lookup does not need one, though the probe
  // refuses such files.
  const Case cases[] = {
      {"riff", wav_file({fmt, ixml, data_chunk(zeros(4))}), Bytes("<BWFXML/>")},
      {"rf64, after the data", wav_file({ds64, fmt, unsized, ixml}, "RF64"), Bytes("<BWFXML/>")},
      {"bw64, after the data", wav_file({ds64, fmt, unsized, ixml}, "BW64"), Bytes("<BWFXML/>")},
      {"cut to its first bytes", wav_file({fmt, ixml, data_chunk(zeros(4))}), Bytes("<BW"), 3},
      {"the first of two", wav_file({fmt, riff_chunk("iXML", "ab"), ixml}), Bytes("ab")},
      {"none", wav_file({fmt, data_chunk(zeros(4))}), std::nullopt},
      {"cut off by the end of the file", wav_file({fmt, "iXML" + le32(100) + "<BWF"}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    auto got = read_wav_chunk(write_file(dir, "t.wav", c.bytes), "iXML", c.cap);
    ASSERT_TRUE(got) << parse_error_display(got.error());
    std::optional<Bytes> payload;
    // Copied into Bytes so that one comparison covers both the content and its absence.
    if (*got) payload = Bytes((*got)->begin(), (*got)->end());
    EXPECT_EQ(payload, c.want);
  }
  orvane::testing::TempDir dir;
  auto aiff = read_wav_chunk(write_file(dir, "t.aif", aiff_file("AIFF", {})), "iXML", 100);
  ASSERT_FALSE(aiff);
  EXPECT_EQ(parse_error_display(aiff.error()), "無効なヘッダー: RIFFシグネチャがありません");
  // The walk needs ds64 to get past the data, so its absence is an error here, as in the probe,
  // and not "no such chunk".
  auto rf64 =
      read_wav_chunk(write_file(dir, "u.wav", wav_file({fmt, unsized, ixml}, "RF64")), "iXML", 100);
  ASSERT_FALSE(rf64);
  EXPECT_EQ(parse_error_display(rf64.error()), "必要なチャンクがありません: ds64");
}

TEST(WavReader, SamplerLoops) {
  struct Case {
    const char* name;
    Bytes smpl;
    std::optional<std::uint64_t> start, end;
  };
  // Each record is type, start and end, with type 0 for forward. The first forward loop is taken
  // even when another kind precedes it; without one, the first record is. The count limits the
  // result as well: at 0 the record present is ignored, and at 1 the 4 bytes there are too few for
  // a record. The data holds 2 frames, so a loop such as 30 to 40 is reported without being
  // checked against the length.
  const Case cases[] = {
      {"first forward loop wins", smpl_chunk({{1, 10, 20}, {0, 30, 40}}), 30, 40},
      {"no forward: first record", smpl_chunk({{2, 50, 60}}), 50, 60},
      {"header only", riff_chunk("smpl", smpl_payload(60, {}, 1) + zeros(4)), std::nullopt,
       std::nullopt},
      {"count 0", riff_chunk("smpl", smpl_payload(60, {{0, 1, 2}}, 0)), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(wav_file({fmt_chunk(1, 1, 8000, 16), c.smpl, data_chunk(zeros(4))}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->loop_start, c.start);
    EXPECT_EQ(got->loop_end, c.end);
  }
}

TEST(WavReader, InfoAndId3Tags) {
  // The first byte cannot start a UTF-8 character, so the text has to be recognised as CP932 and
  // converted.
  const Bytes sjis_title = "\x8C\xF8\x89\xCA\x89\xB9";  // 効果音 in CP932
  auto info_only = parse(
      wav_file({fmt_chunk(1, 1, 8000, 16), data_chunk(zeros(4)),
                info_list({{"INAM", sjis_title}, {"IPRD", "Rain Pack"}, {"ICMT", "  wet  "}})}));
  ASSERT_TRUE(info_only);
  ASSERT_TRUE(info_only->metadata);
  EXPECT_EQ(info_only->metadata->title, "効果音");
  EXPECT_EQ(info_only->metadata->album, "Rain Pack");
  // The spaces around the comment are trimmed.
  EXPECT_EQ(info_only->metadata->comment, "wet");

  // With INFO alone, IPRD became the album above. Once there is an ID3 tag, INFO fills gaps such
  // as the title, but the album stays empty even though ID3 has none.
  const Bytes id3 = riff_chunk("id3 ", id3_tag({id3_text("TPE1", "Someone")}));
  auto both =
      parse(wav_file({fmt_chunk(1, 1, 8000, 16), id3, data_chunk(zeros(4)),
                      info_list({{"INAM", "Thunder"}, {"IPRD", "Pack"}, {"IART", "Other"}})}));
  ASSERT_TRUE(both && both->metadata);
  EXPECT_EQ(both->metadata->title, "Thunder") << "INFO fills what ID3 lacks";
  EXPECT_EQ(both->metadata->artist, "Someone") << "ID3 wins";
  EXPECT_FALSE(both->metadata->album) << "album is never filled from INFO";

  // A LIST chunk of another type than INFO gives no metadata, not even an empty record.
  auto adtl = parse(wav_file({fmt_chunk(1, 1, 8000, 16), data_chunk(zeros(4)),
                              riff_chunk("LIST", "adtl" + riff_chunk("labl", "xxxxxx"))}));
  ASSERT_TRUE(adtl);
  EXPECT_FALSE(adtl->metadata);
}

TEST(WavReader, Id3ChunksWithCoverArtKeepTheirTags) {
  // Cover art made the chunk larger than the 8 KiB once read, and every tag
  // was lost. The picture comes first, the text frames after it; ID3v2.4
  // frame sizes are syncsafe.
  struct Case {
    const char* name;
    std::size_t picture_bytes;
    int version;
  };
  const Case cases[] = {{"20 KB picture", 20'000, 3},
                        {"600 KB picture, walked by frame headers", 600'000, 3},
                        {"600 KB picture, version 2.4", 600'000, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The explicit lengths, 14 here and 5 for COMM, keep the zero bytes inside the literals, where
    // a plain C string would end. The 14 bytes are the text encoding, the MIME type with its zero,
    // the picture type and an empty description.
    const Bytes apic = id3_frame("APIC", Bytes("\0image/jpeg\0\x03\0", 14) +
                                             Bytes(c.picture_bytes, '\xAB'),
                                 c.version);
    // The picture stands first, so the title is reached only by stepping over it with the right
    // size. In version 2.4 the 600,014 bytes are written seven bits to a byte, as 00 24 4F 4E;
    // read as a plain number they would be 2,379,598, far past the end of the tag.
    const Bytes tag = id3_tag({apic, id3_text("TIT2", "Door slam", c.version),
                               id3_frame("COMM", Bytes("\0eng\0", 5) + "wooden door", c.version)},
                              c.version, 64);
    // Both spellings of the chunk name are in use, and chunk names are compared by case, so each
    // is tried.
    for (const char* chunk : {"id3 ", "ID3 "}) {
      auto got = parse(wav_file({fmt_chunk(1, 1, 8000, 16), riff_chunk(chunk, tag),
                                 data_chunk(zeros(4))}));
      ASSERT_TRUE(got) << parse_error_display(got.error());
      ASSERT_TRUE(got->metadata);
      EXPECT_EQ(got->metadata->title, "Door slam");
      EXPECT_EQ(got->metadata->comment, "wooden door");
    }
  }
}

}  // namespace
}  // namespace orvane::audio_core
