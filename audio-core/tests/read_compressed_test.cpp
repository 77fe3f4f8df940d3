// The compressed-format probe: container decisions, and files far larger than
// what the probe may read.
#include <gtest/gtest.h>

#include "audio_core/compressed_reader.h"
#include "audio_core/probe.h"
#include "audio_core/stream_damage.h"
#include "read/file_source.h"
#include "support/audio_builders.h"
#include "support/stream_reads.h"
#include "test_support/cut_audio.h"
#include "test_support/damaged_audio.h"
#include "test_support/temp_dir.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;
constexpr std::uint64_t kHuge = 5ull << 30;  // 5 GiB, sparse on disk

Bytes fixture(const char* name) { return orvane::testing::read_text(kFixtures / name); }

// A FLAC fixture rebuilt with its STREAMINFO, the given metadata blocks (the
// last one flagged last) and its audio frames.
Bytes rebuild_flac(const Bytes& flac, std::initializer_list<Bytes> blocks) {
  const std::size_t pos = flac_frames_offset(flac);
  Bytes streaminfo = flac.substr(4, 38);
  streaminfo[0] = static_cast<char>(streaminfo[0] & 0x7F);
  Bytes out = "fLaC" + streaminfo;
  for (const Bytes& b : blocks) out += b;
  out[out.size() - (blocks.end() - 1)->size()] |= static_cast<char>(0x80);
  return out + flac.substr(pos);
}

// Tags taggers append after the audio, however large: Lyrics3 v2 (its
// fields, then their size in six digits), Lyrics3 v1 (no size at all),
// ID3v2.4 with its footer, ID3v1.
Bytes lyrics3_v2(std::size_t text_bytes) {
  const Bytes text(text_bytes, 'l');
  char field_size[6];
  std::snprintf(field_size, sizeof field_size, "%05zu", text.size());
  const Bytes body = "LYRICSBEGIN" + Bytes("IND00002") + "10" + "LYR" + field_size + text;
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", body.size());
  return body + size + "LYRICS200";
}
Bytes lyrics3_v1(std::size_t text_bytes) { return "LYRICSBEGIN" + Bytes(text_bytes, 'l') + "LYRICSEND"; }
Bytes id3v24_with_footer(std::size_t bytes) {
  const Bytes frames = id3_frame("APIC", zeros(bytes), 4);
  const Bytes size = syncsafe(static_cast<std::uint32_t>(frames.size()));
  return Bytes("ID3\x04\x00\x10", 6) + size + frames + Bytes("3DI\x04\x00\x10", 6) + size;
}
Bytes id3v1() { return "TAG" + Bytes(125, ' '); }

// A FLAC, MP3, Ogg, raw AAC or M4A whose bytes after its first 30 % are random
// is listed as the part that decodes, and its audio breaks off: damaged. So
// is a FLAC whose frame headers are kept over random frames after its first
// four. A FLAC whose first frames are random plays from the first that
// decodes: its first frames are lost. The whole files, whole ones behind tags
// that taggers append (larger than the part of the end that is looked at), a
// file of any other format and files cut off (which end inside their stream,
// and say so) are not damaged.
TEST(CompressedProbe, ADamagedFileIsSaidToBeDamagedWhereItBreaks) {
  orvane::testing::TempDir dir;
  struct Case {
    std::string name, bytes;
    AudioDamage damage;
  };
  std::vector<Case> cases;
  for (const auto& f : orvane::testing::late_damaged_audio_files(kFixtures)) cases.push_back({f.name, f.bytes, AudioDamage::BreaksOff});
  const Bytes late_mp3 = orvane::testing::late_damaged_audio_files(kFixtures)[1].bytes;
  const Bytes late_flac = orvane::testing::late_damaged_audio_files(kFixtures)[0].bytes;
  const Bytes adts = orvane::testing::fixture_bytes(kFixtures / "aac_adts_44100_stereo.aac");
  const Bytes late_adts = orvane::testing::with_random_tail(adts, adts.size() * 3 / 10, 21);
  // A frame header among the random bytes whose frame the end cuts (a
  // 417-byte MP3 frame, an ADTS frame of 1,000 bytes, 200 bytes before the
  // end) is no run of frames: the audio still breaks off.
  const auto header_near_end = [](Bytes bytes, const Bytes& header) {
    return bytes.replace(bytes.size() - 200, header.size(), header);
  };
  cases.push_back({"late.aac", late_adts, AudioDamage::BreaksOff});
  const Bytes m4a = orvane::testing::fixture_bytes(kFixtures / "m4a_aac_44100_stereo.m4a");
  const auto [mdat_begin, mdat_end] = orvane::testing::mp4_mdat_payload(m4a);
  const std::size_t m4a_late = mdat_begin + (mdat_end - mdat_begin) * 3 / 10;
  cases.push_back({"late.m4a", orvane::testing::with_random_span(m4a, m4a_late, mdat_end, 22), AudioDamage::BreaksOff});
  cases.push_back({"late-lone-header.mp3", header_near_end(late_mp3, "\xFF\xFB\x90\x64"), AudioDamage::BreaksOff});
  cases.push_back({"late-lone-header.aac", header_near_end(late_adts, Bytes("\xFF\xF1\x50\x80\x7D\x1F\xFC", 7)),
                   AudioDamage::BreaksOff});
  const Bytes flac = fixture("flac_16_44100_stereo.flac");
  for (const unsigned frames : {1u, 3u, 4u, 8u}) {
    cases.push_back({std::to_string(frames) + "-frames-noise.flac", orvane::testing::flac_noise_in_frames(flac, 40, 0, frames),
                     AudioDamage::FirstFramesLost});
  }
  const Bytes mp3 = fixture("mp3_cbr_128_gapless.mp3");
  const Bytes big_ape = ape_tag({{"Comment", Bytes(10000, 'c')}});
  const std::pair<const char*, Bytes> tagged[] = {
      {"lyrics3-v2.mp3", mp3 + lyrics3_v2(5000) + id3v1()},
      {"ape-lyrics3-v2.mp3", mp3 + big_ape + lyrics3_v2(5000) + id3v1()},
      {"lyrics3-v1.mp3", mp3 + lyrics3_v1(4500) + id3v1()},
      {"id3v24-footer.mp3", mp3 + id3v24_with_footer(8000)},
      {"ape.flac", flac + big_ape},
      {"id3v1.aac", adts + id3v1()},
  };
  for (const auto& [name, bytes] : tagged) cases.push_back({name, bytes, AudioDamage::None});
  cases.push_back({"late-lyrics3-v2.mp3", late_mp3 + lyrics3_v2(5000) + id3v1(), AudioDamage::BreaksOff});
  cases.push_back({"late-ape.flac", late_flac + big_ape, AudioDamage::BreaksOff});
  for (const char* whole : {"flac_16_44100_stereo.flac", "mp3_cbr_128_gapless.mp3", "mp3_vbr_v2_gapless.mp3",
                            "mp3_short_id3v1.mp3", "mp3_ffmpeg_vbr.mp3", "aac_adts_44100_stereo.aac",
                            "aac_adts_1s_mono.aac", "ogg_vorbis_44100_stereo.ogg", "ogg_vorbis_cover_art.ogg",
                            "m4a_aac_44100_stereo.m4a", "m4a_aac_40s_moov_at_end.m4a", "m4a_alac_44100_stereo.m4a",
                            "m4a_fragmented.m4a", "mp4_video_then_aac.mp4", "wav_16_44100_stereo.wav"})
    cases.push_back({whole, orvane::testing::fixture_bytes(kFixtures / whole), AudioDamage::None});
  for (const auto& cut : orvane::testing::cut_audio_files(kFixtures))
    if (!cut.too_little) cases.push_back({cut.name, cut.bytes, AudioDamage::None});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / c.name;
    orvane::testing::write_text(path, c.bytes);
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(audio_damage(path, *info), c.damage);
  }
}

// A whole header over random bytes is damaged at the probe, also where the
// first frame's (or page's) own header still looks whole; a WAV of random
// samples is noise, and reads. Its healthy side: the whole files, files that
// decode for a while before their random bytes, and files cut short (the
// cut-off rule's, not this) read as they did.
TEST(CompressedProbe, AFileFromWhichNoFrameDecodesIsDamaged) {
  orvane::testing::TempDir dir;
  for (const auto& file : orvane::testing::damaged_audio_files(kFixtures)) {
    SCOPED_TRACE(file.name);
    auto info = parse_audio_file(write_file(dir, file.name, file.bytes));
    if (!file.no_frame_decodes) {
      EXPECT_TRUE(info) << parse_error_display(info.error());
      continue;
    }
    if (info) {
      ADD_FAILURE() << "read as " << info->total_samples << " frames";
      continue;
    }
    EXPECT_EQ(info.error().kind, AudioParseErrorKind::Damaged) << parse_error_display(info.error());
    EXPECT_EQ(parse_error_display(info.error()), kNoFrameDecodes);
  }
  std::vector<std::pair<std::string, Bytes>> healthy;
  for (const auto& f : orvane::testing::late_damaged_audio_files(kFixtures)) healthy.emplace_back(f.name, f.bytes);
  for (const char* whole : {"flac_16_44100_stereo.flac", "flac_24_48000_mono.flac", "flac_burst_then_silence.flac",
                            "mp3_cbr_128_gapless.mp3", "mp3_cbr_128_plain.mp3", "mp3_two_frames.mp3",
                            "ogg_vorbis_44100_stereo.ogg", "ogg_vorbis_short_pages.ogg"})
    healthy.emplace_back(whole, fixture(whole));
  for (const auto& cut : orvane::testing::cut_audio_files(kFixtures)) healthy.emplace_back(cut.name, cut.bytes);
  // Random bytes in some of a FLAC's first frames only, however many: the
  // frames after them decode. Also when STREAMINFO records no frame sizes.
  const Bytes flac = fixture("flac_16_44100_stereo.flac");
  for (const unsigned frames : {1u, 3u, 4u, 8u, 10u}) {
    const Bytes noisy = orvane::testing::flac_noise_in_frames(flac, 30, 0, frames);
    healthy.emplace_back(std::to_string(frames) + "-frames-noise.flac", noisy);
    healthy.emplace_back(std::to_string(frames) + "-frames-noise-pipe.flac", orvane::testing::with_flac_frame_sizes_unrecorded(noisy));
  }
  for (const auto& [name, bytes] : healthy) {
    SCOPED_TRACE(name);
    auto info = parse_audio_file(write_file(dir, "healthy_" + name, bytes));
    if (!info) {
      EXPECT_NE(info.error().kind, AudioParseErrorKind::Damaged) << parse_error_display(info.error());
    }
    if (name.ends_with("-frames-noise.flac") || name.ends_with("-frames-noise-pipe.flac")) {
      EXPECT_TRUE(info) << "the frames after the random ones play";
    }
  }
}

TEST(CompressedProbe, ContainerDecisions) {
  orvane::testing::TempDir dir;
  const Bytes adts = fixture("aac_adts_44100_stereo.aac");
  auto id3_then_adts =
      parse_audio_file(write_file(dir, "a.mp3", id3_tag({id3_text("TIT2", "Wave")}) + adts));
  ASSERT_TRUE(id3_then_adts) << parse_error_display(id3_then_adts.error());
  EXPECT_EQ(id3_then_adts->format_type, "aac") << "an ADTS header right after the ID3 tag";
  EXPECT_EQ(id3_then_adts->encoding, "aac");
  ASSERT_TRUE(id3_then_adts->metadata);
  EXPECT_EQ(id3_then_adts->metadata->title, "Wave");

  const Bytes mp3 = fixture("mp3_cbr_128_gapless.mp3");
  auto tagged = parse_audio_file(write_file(
      dir, "b.mp3", id3_tag({id3_text("TPE1", "\x8C\xF8\x89\xCA\x89\xB9")}, 3, 100) + mp3));
  ASSERT_TRUE(tagged) << parse_error_display(tagged.error());
  EXPECT_EQ(tagged->format_type, "mp3");
  EXPECT_EQ(tagged->metadata->artist, "効果音");
  EXPECT_EQ(tagged->total_samples, 44100u) << "LAME gapless found behind the tag";
}

TEST(CompressedProbe, FlacAndOggTags) {
  orvane::testing::TempDir dir;
  const Bytes flac = fixture("flac_16_44100_stereo.flac");
  const Bytes comments =
      flac_block(4, vorbis_comments({"TITLE=Rain", "LOOPSTART=1000", "LOOPLENGTH=500"}));
  const Bytes picture = flac_block(6, zeros(300000));  // skipped by position, never read
  auto got = parse_audio_file(write_file(dir, "t.flac", rebuild_flac(flac, {picture, comments})));
  ASSERT_TRUE(got) << parse_error_display(got.error());
  EXPECT_EQ(got->metadata->title, "Rain");
  EXPECT_EQ(got->loop_start, 1000u);
  EXPECT_EQ(got->loop_end, 1500u);

  auto album_only = parse_audio_file(
      write_file(dir, "u.flac", rebuild_flac(flac, {flac_block(4, vorbis_comments({"ALBUM=x"}))})));
  ASSERT_TRUE(album_only);
  EXPECT_FALSE(album_only->metadata) << "a FLAC record with only an album is dropped";

  auto ogg = parse_audio_file(kFixtures / "ogg_vorbis_44100_stereo.ogg");
  ASSERT_TRUE(ogg);
  EXPECT_EQ(ogg->encoding, "vorbis");
}

TEST(CompressedProbe, TagsOfFilesFromTheWild) {
  orvane::testing::TempDir dir;
  // A FLAC file behind an ID3v2 tag was taken for an MP3 and refused; its
  // own comments win over the tag.
  const Bytes flac = fixture("flac_16_44100_stereo.flac");
  const Bytes tag = id3_tag({id3_text("TIT2", "From ID3"), id3_text("TPE1", "Tagger")});
  auto tagged_flac = parse_audio_file(write_file(
      dir, "a.flac", tag + rebuild_flac(flac, {flac_block(4, vorbis_comments({"TITLE=Own"}))})));
  ASSERT_TRUE(tagged_flac) << parse_error_display(tagged_flac.error());
  EXPECT_EQ(tagged_flac->format_type, "flac");
  EXPECT_EQ(tagged_flac->bit_depth, 16u);
  EXPECT_EQ(tagged_flac->total_samples, 44100u);
  EXPECT_EQ(tagged_flac->metadata->title, "Own");
  auto id3_only = parse_audio_file(write_file(dir, "b.flac", tag + flac));
  ASSERT_TRUE(id3_only && id3_only->metadata);
  EXPECT_EQ(id3_only->metadata->artist, "Tagger") << "without comments the ID3 tag serves";

  // The comment header runs over several Ogg pages (a 100 KB value first):
  // only its first page was read and every tag was lost.
  auto cover = parse_audio_file(kFixtures / "ogg_vorbis_cover_art.ogg");
  ASSERT_TRUE(cover && cover->metadata);
  EXPECT_EQ(cover->metadata->title, "Across pages");
  EXPECT_EQ(cover->metadata->artist, "Someone");

  // The video track comes first: rate, length and gapless data are the sound's.
  auto video = parse_audio_file(kFixtures / "mp4_video_then_aac.mp4");
  ASSERT_TRUE(video) << parse_error_display(video.error());
  EXPECT_EQ(video->sample_rate, 44100u);
  EXPECT_EQ(video->channels, 2u);
  EXPECT_EQ(video->total_samples, 44100u);
  ASSERT_TRUE(video->gapless);
  EXPECT_EQ(video->gapless->delay, 1024u);
}

TEST(CompressedProbe, EditListPaddingAtTheMovieTimeScale) {
  // 44.1 kHz AAC (LC, stereo) of 1,024-frame samples. An edit that ends
  // before the media does leaves padding to drop, unless it falls short by
  // less than one tick of the movie's time scale: FFmpeg writes the edit in
  // milliseconds, truncated, over media that hold no padding.
  struct Case {
    const char* name;
    std::uint32_t samples;        // of 1,024 frames; the last one `last` frames
    std::uint32_t last;
    std::uint32_t movie_scale;
    std::uint32_t edit_duration;  // movie time scale
    std::uint32_t edit_media_time;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"apple style: the edit at the audio's rate ends before the padding", 10, 1024, 44100, 7000,
       2112, 7000},
      {"apple style: padding shorter than a millisecond is kept at the audio's rate", 10, 1024,
       44100, 8100, 2112, 8100},
      {"a 600 tick movie: the edit's own rounding, padding more than a tick", 10, 1024, 600, 95,
       2112, 95 * 44100 / 600},
      // 44,123 frames after 1,024 of priming: 1000.5 ms, written as 1000.
      {"ffmpeg: milliseconds truncated, the media ends with the audio", 45, 91, 1000, 1000, 1024,
       44123},
      {"ffmpeg: a whole number of milliseconds", 45, 68, 1000, 1000, 1024, 44100},
  };
  orvane::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mp4Sound sound;
    sound.entry_children = esds_atom(Bytes("\x12\x10", 2));
    sound.channels = 2;
    sound.durations = {{c.samples - 1, 1024}, {1, c.last}};
    sound.media = zeros(c.samples);
    sound.movie_time_scale = c.movie_scale;
    sound.edits = {{c.edit_duration, static_cast<std::int32_t>(c.edit_media_time)}};
    auto info = parse_audio_file(write_file(dir, "edit.m4a", mp4_sound_file(sound)));
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->sample_rate, 44100u);
    EXPECT_EQ(info->total_samples, c.want);
  }
}

TEST(CompressedProbe, ReadsOnlyTheBlocksItNeedsOfAHugeFile) {
  orvane::testing::TempDir dir;
  // RF64 with a 5 GiB data chunk.
  const auto rf64 =
      write_file(dir, "big.wav",
                 wav_file({riff_chunk("ds64", le64(0) + le64(kHuge) + le64(kHuge / 4) + le32(0)),
                           fmt_chunk(1, 2, 48000, 16)},
                          "RF64") +
                     "data" + le32(0xFFFFFFFF));
  std::filesystem::resize_file(rf64, kHuge + 100);

  // M4A whose moov follows a 5 GiB mdat with a 64-bit size.
  const Bytes m4a = fixture("m4a_aac_44100_stereo.m4a");
  Bytes moov;
  for (std::size_t pos = 0; pos + 8 <= m4a.size();) {
    const std::uint32_t size = (std::uint8_t(m4a[pos]) << 24) | (std::uint8_t(m4a[pos + 1]) << 16) |
                               (std::uint8_t(m4a[pos + 2]) << 8) | std::uint8_t(m4a[pos + 3]);
    if (m4a.compare(pos + 4, 4, "moov") == 0) moov = m4a.substr(pos, size);
    if (size < 8) break;
    pos += size;
  }
  ASSERT_FALSE(moov.empty());
  const auto big_m4a = dir / "big.m4a";
  {
    std::ofstream out(big_m4a, std::ios::binary);
    const Bytes head =
        atom("ftyp", "M4A " + be32(0) + "M4A mp42isom") + be32(1) + "mdat" + be64(kHuge + 16);
    out << head;
    out.seekp(static_cast<std::streamoff>(head.size() + kHuge));
    out << moov;
  }

  for (const auto& path : {rf64, big_m4a}) {
    SCOPED_TRACE(path.filename().string());
    g_bytes_read_for_tests = 0;
    auto got = parse_audio_file(path);
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_LT(g_bytes_read_for_tests, 1u << 20) << "headers and tags only";
    EXPECT_GT(got->file_size, kHuge);
  }
  auto wav = parse_audio_file(rf64);
  EXPECT_EQ(wav->total_samples, kHuge / 4);
  auto mp4 = parse_audio_file(big_m4a);
  EXPECT_EQ(mp4->total_samples, 44100u);
}

TEST(CompressedProbe, MpegAudioInMp4HasTheChannelsOfItsFrames) {
  // FFmpeg writes 2 channels in the sample entry of a mono MP3.
  const std::filesystem::path kept = std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/audio";
  struct Case {
    std::filesystem::path path;
    std::uint16_t channels;
  };
  const Case cases[] = {{kept / "mp4_mp3_mono.mp4", 1}, {kFixtures / "mp4_mp3_44100_stereo.mp4", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    auto info = parse_audio_file(c.path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->channels, c.channels);
    auto reader = open_compressed_reader(c.path, *info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->channels(), c.channels) << "what plays";
  }
}

}  // namespace
}  // namespace orvane::audio_core
