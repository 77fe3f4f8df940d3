// probe files on real files: readable audio, and each reason a file is not.
#include "cli/probe_command.h"
#include "cli/scratch_add.h"
#include "cli/ready_errors.h"
#include "cli/verb_errors.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "audio_core/decoder_library.h"
#include "domain_scratch/probe_naming.h"
#include "test_support/temp_dir.h"

namespace orvane::cli {
namespace {

// A canonical 16-bit PCM WAV file with `frames` frames of silence.
void write_wav(const std::filesystem::path& path, std::uint32_t frames, std::uint16_t channels = 1) {
  std::ofstream f(path, std::ios::binary);
  // Writes the value's bytes as they lie in memory. WAV fields are little-endian, so the header
  // comes out right on a little-endian host; the same holds for the 16-bit helper below.
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  // Two bytes for each 16-bit sample: 480 mono frames give 960 bytes, and 0 frames give a file
  // that is a header alone.
  const std::uint32_t data = frames * 2u * channels;
  f << "RIFF";
  // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of the fmt chunk and 8 of
  // the data chunk's head make 36, then the samples.
  u32(36 + data);
  f << "WAVEfmt ";
  u32(16);
  u16(1);
  u16(channels);
  u32(48000);
  u32(48000u * 2u * channels);
  u16(static_cast<std::uint16_t>(2 * channels));
  u16(16);
  f << "data";
  u32(data);
  f << std::string(data, '\0');
}

TEST(ProbeFiles, ReasonsOfUnreadableFiles) {
  orvane::testing::TempDir dir;
  // 480 frames at 48 kHz last 10 ms. A whole file this short is still readable; the
  // tenth-of-a-second limit tested further down applies to files that are cut off.
  write_wav(dir.path() / "ok.wav", 480);
  write_wav(dir.path() / "empty.wav", 0);
  std::ofstream(dir.path() / "text.wav") << "this is not audio";
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a probe
  // that opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.wav").c_str(), 0600), 0);
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"ok.wav", std::nullopt},
      {"empty.wav", "the file is cut off and too little audio is left"},
      // The reader's reason follows, in English.
      {"text.wav", "the header cannot be read, or the format is not supported: invalid header: not a file format Orvane reads"},
      {"missing.wav", "the file does not exist"},
      {"", "the path is a folder, not a file"},  // the folder itself
      {"pipe.wav", "the header cannot be read, or the format is not supported"},  // never opened
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(probe_unfit_reason((dir.path() / name).string()), reason);
  }
  // The access check puts the path after the same reason that probe_unfit_reason gives bare, so
  // the two texts have to stay in step.
  EXPECT_EQ(file_access_error(dir.path().string())->message, "the path is a folder, not a file: " + dir.path().string());
  EXPECT_FALSE(file_access_error((dir.path() / "ok.wav").string()));
  EXPECT_EQ(file_access_error((dir.path() / "pipe.wav").string())->code, "unreadable");
  // The link exists but its target was never created. The state is that of the target, so a
  // dangling link counts as missing.
  std::filesystem::create_symlink(dir.path() / "gone.wav", dir.path() / "dangling.wav");
  EXPECT_EQ(file_state((dir.path() / "dangling.wav").string()), FileState::Missing);
}

// Each refusal in the reader's words, and a cut-off file judged as Scratch
// judges it: too little left (under a tenth of a second) is refused by both.
TEST(ProbeFiles, RefusalsAreTheReadersAndScratchsOwn) {
  orvane::testing::TempDir dir;
  const std::string eight_k = [] {
    std::ifstream in(std::string(ORVANE_AUDIO_FIXTURES) + "/wav_8u_8000_mono.wav", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();  // 8,000 frames of 8-bit mono after a 44-byte header
  std::string mulaw = eight_k;
  // The RIFF/WAVE head takes 12 bytes and the fmt chunk's own head 8, so offset 20 is the low byte
  // of AudioFormat. The high byte stays 0, which gives the 0x0007 in the expected reason.
  mulaw[20] = 7;  // AudioFormat 7: µ-law
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> reason;
  };
  // At 8,000 one-byte frames a second, a tenth of a second is 800 bytes after the 44-byte header.
  // 800 bytes in all leave 756 frames, just too few; 844 leave exactly 800, which is enough, so
  // the limit itself is accepted.
  const Case cases[] = {
      {"a 60-byte head", eight_k.substr(0, 60), "the file is cut off and too little audio is left"},
      {"an 800-byte head", eight_k.substr(0, 800), "the file is cut off and too little audio is left"},
      {"a tenth of a second left", eight_k.substr(0, 844), std::nullopt},
      {"the whole file", eight_k, std::nullopt},
      {"µ-law", mulaw, "the header cannot be read, or the format is not supported: unsupported format: AudioFormat 0x0007 is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "take.wav";
    // Each case overwrites the same file. The temporary stream closes at the end of this
    // statement, so the bytes are on disk before the probe reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(probe_unfit_reason(path.string()), c.reason);
    const bool accepted = domain::scratch::probe_scratch_source(path) == domain::scratch::ProbeVerdict::Accepted;
    EXPECT_EQ(accepted, !c.reason.has_value()) << "Scratch judges it alike";
  }
  // An M4A cut short is judged alike, by the samples it holds: 1,024 frames
  // at 48 kHz are too few, 5,120 enough. Without the decoder its sample table
  // still tells the first; the second waits for the decoder.
  const std::string m4a = [] {
    std::ifstream in(std::string(ORVANE_AUDIO_FIXTURES) + "/m4a_aac_54437_frames_moov_first.m4a", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct CutCase {
    const char* name;
    std::string bytes;
    std::optional<std::string> reason;
    const char* without;  // the reason without the decoder libraries begins so
  };
  const CutCase cut[] = {
      {"an M4A's first 1,500 bytes", m4a.substr(0, 1500), "the file is cut off and too little audio is left",
       "the file is cut off and too little audio is left"},
      {"an M4A's first 3,000 bytes", m4a.substr(0, 3000), std::nullopt, "the decoder libraries (FFmpeg"},
  };
  for (const auto& c : cut) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "take.m4a";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(probe_unfit_reason(path.string()), c.reason);
    const bool accepted = domain::scratch::probe_scratch_source(path) == domain::scratch::ProbeVerdict::Accepted;
    EXPECT_EQ(accepted, !c.reason.has_value()) << "Scratch judges it alike";
    // The switch is a global that every later probe in this process sees. It is on for one call
    // and off again before the assertion, because a failing ASSERT returns at once and would leave
    // the libraries hidden for the tests that follow.
    audio_core::g_decoder_library_hidden_for_tests = true;
    const auto without = probe_unfit_reason(path.string());
    audio_core::g_decoder_library_hidden_for_tests = false;
    ASSERT_TRUE(without);
    // rfind from position 0 can match at the very start alone, so this tests for a prefix; the
    // rest of the reason may vary.
    EXPECT_EQ(without->rfind(c.without, 0), 0u) << "without the decoder: " << *without;
  }
}

// The metadata of a FLAC file, 1 s of 44.1 kHz stereo, without its frames:
// the header is all the probe reads.
std::string flac_header_only() {
  std::string b = "fLaC";
  // The lengths are passed explicitly here and below because the literals contain zero bytes, at
  // which a plain C string would end.
  b += std::string("\x80\x00\x00\x22", 4);  // the last block: STREAMINFO, 34 bytes
  b += std::string("\x10\x00\x10\x00", 4);  // blocks of 4096
  b += std::string("\x00\x00\x00\x00\x10\x00", 6);  // frames up to 4096 bytes
  // STREAMINFO packs four fields into 64 bits: 20 for the sample rate, 3 for channels less one, 5
  // for bits per sample less one, 36 for the total samples. So 1 means stereo, 15 means 16-bit,
  // and 44100 samples at 44100 Hz make one second.
  const std::uint64_t fields = (std::uint64_t{44100} << 44) | (std::uint64_t{1} << 41) | (std::uint64_t{15} << 36) | 44100;
  // FLAC stores numbers with the high byte first, so the bytes are taken from the top down
  // whatever the host's order.
  for (int i = 7; i >= 0; --i) b += static_cast<char>((fields >> (8 * i)) & 0xFF);
  // These 16 bytes complete the block: 4 + 6 + 8 + 16 = 34, the length its head declares.
  return b + std::string(16, '\0');  // MD5
}

TEST(ProbeFiles, ACompressedFileWithoutTheDecoderLibraryIsNotReadableHere) {
  orvane::testing::TempDir dir;
  const std::string path = (dir.path() / "t.flac").string();
  orvane::testing::write_text(path, flac_header_only());
  write_wav(dir.path() / "ok.wav", 480);
  // Shows that the file itself is acceptable, so the refusal below can come from the hidden
  // libraries alone. It needs FFmpeg on the machine that runs the test.
  ASSERT_EQ(probe_unfit_reason(path), std::nullopt) << "the library is there";

  std::string all;
  FrameSink sink(
      [&](std::string_view bytes) -> Result<void, std::string> {
        all += bytes;
        return {};
      },
      std::chrono::hours(1));
  CmdReply reply(sink);
  CmdRequest r;
  r.refs = {path};
  audio_core::g_decoder_library_hidden_for_tests = true;
  const auto reason = probe_unfit_reason(path);
  const auto wav = probe_unfit_reason((dir.path() / "ok.wav").string());
  const auto probed = probe_files_command(r, reply);
  audio_core::g_decoder_library_hidden_for_tests = false;
  // An unreadable file is a row in the answer, not a failure of the command, so the call still
  // succeeds.
  ASSERT_TRUE(probed);
  // The row may still be held in the reply; the collected text is searched after this flush.
  ASSERT_TRUE(reply.flush_list_frame());
  EXPECT_NE(all.find(R"("readable":false)"), std::string::npos) << all;
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find("the decoder libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded"),
            std::string::npos) << *reason;
  EXPECT_NE(reason->find("hidden by the test"), std::string::npos) << "the loader's own words: " << *reason;
  EXPECT_EQ(wav, std::nullopt) << "WAV needs no decoder library";
}

// A file only decoding can measure (Ogg streams chained) has the reason any
// compressed file has without the decoder libraries, in English only, for
// probe files and for Scratch alike.
TEST(ProbeFiles, AFileOnlyTheDecoderCanMeasureHasTheDecoderReason) {
  orvane::testing::TempDir dir;
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  const auto bytes = [&](const char* name) {
    std::ifstream in(fixtures / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string path = (dir.path() / "chained.ogg").string();
  // Two complete Ogg files written end to end form one chained file.
  std::ofstream(path, std::ios::binary) << bytes("ogg_vorbis_44100_stereo.ogg") + bytes("ogg_vorbis_cover_art.ogg");
  ASSERT_EQ(probe_unfit_reason(path), std::nullopt) << "the library is there";
  std::string all;
  FrameSink sink(
      [&](std::string_view frame) -> Result<void, std::string> {
        all += frame;
        return {};
      },
      std::chrono::hours(1));
  CmdReply reply(sink);
  CmdRequest r;
  r.refs = {path};
  audio_core::g_decoder_library_hidden_for_tests = true;
  const auto probed = probe_files_command(r, reply);
  audio_core::g_decoder_library_hidden_for_tests = false;
  ASSERT_TRUE(probed);
  ASSERT_TRUE(reply.flush_list_frame());
  // The whole sentence is compared, library file name included, so a change to any part of the
  // wording has to be made here too.
  const std::string expected =
      "the decoder libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded, so this compressed file "
      "cannot be decoded here: FFmpeg could not be loaded: libavutil.so.57: hidden by the test";
  EXPECT_NE(all.find(R"("readable":false)"), std::string::npos) << all;
  EXPECT_NE(all.find(expected), std::string::npos) << all;
}

TEST(ProbeFiles, EveryPathMustBeAbsoluteBeforeAnyIsOpened) {
  FrameSink sink([](std::string_view) -> Result<void, std::string> { return {}; }, std::chrono::hours(1));
  CmdReply reply(sink);
  CmdRequest r;
  // The relative path stands second on purpose: if paths were checked one at a time while probing,
  // the first would already have been opened and answered. The reply's state at the end shows that
  // nothing was.
  r.refs = {"/a.wav", "b.wav"};
  auto got = probe_files_command(r, reply);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "not an absolute path: b.wav");
  EXPECT_EQ(reply.state(), CmdReply::State::Nothing);
}

// A file that never answers (a hung network mount) costs the request one
// wait, not the request: it is answered as unreadable and the next is probed.
TEST(ProbeFiles, AFileThatNeverAnswersIsAnsweredAfterTheWait) {
  std::vector<std::string> frames;
  FrameSink sink(
      [&](std::string_view bytes) -> Result<void, std::string> {
        frames.emplace_back(bytes);
        return {};
      },
      std::chrono::hours(1));
  CmdReply reply(sink);
  CmdRequest r;
  r.refs = {"/stuck.wav", "/fine.wav"};
  std::promise<void> release;
  // The probe holds its own copy of the shared future, so a call that is still waiting does not
  // depend on this variable. A plain future could not be copied along with the lambda.
  std::shared_future<void> released = release.get_future().share();
  auto probe = [released](const std::string& path) -> std::optional<std::string> {
    if (path == "/stuck.wav") released.wait();
    return std::nullopt;
  };
  // Neither path needs to exist, as the probe passed in decides by name. The first call blocks far
  // beyond the 50 ms allowed; the second returns at once.
  ASSERT_TRUE(probe_files_with(r, reply, probe, std::chrono::milliseconds(50)));
  ASSERT_TRUE(reply.flush_list_frame());
  // Released after the answer is complete, which proves that the command did not wait for the
  // stuck probe, and lets that probe finish.
  release.set_value();
  std::string all;
  // The output may arrive in several pieces, so they are joined before searching; a row split
  // between two would otherwise be missed.
  for (const auto& f : frames) all += f;
  EXPECT_NE(all.find(R"({"input":"/stuck.wav","path":"/stuck.wav","readable":false,"reason":")" +
                     probe_timeout_reason(std::chrono::milliseconds(50)) + "\"}"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find(R"({"input":"/fine.wav","path":"/fine.wav","readable":true})"), std::string::npos) << all;
}

}  // namespace
}  // namespace orvane::cli

namespace orvane::cli {
namespace {

TEST(VerbErrors, NotReadyHintFollowsTheSwitch) {
  // The switch is on for exactly "1". A trailing space or a word such as "true" leaves it off, and
  // the hint then does not mention the status command.
  for (const char* value : {"1 ", "true"}) {
    ::setenv("ORVANE_CLI_SHOW_UNRELEASED", value, 1);
    EXPECT_EQ(app_not_ready_error("audio engine").hint, "wait until the app has finished loading, then retry");
  }
  ::setenv("ORVANE_CLI_SHOW_UNRELEASED", "1", 1);
  auto e = app_not_ready_error("audio engine");
  EXPECT_EQ(e.code, "notReady");
  EXPECT_EQ(e.message, "the audio engine is not ready yet");
  EXPECT_EQ(e.hint, "wait until the app has finished loading, then retry (see: orvane get status)");
  EXPECT_EQ(probe_hint(), "check the file with: orvane probe files <path>");
  ::unsetenv("ORVANE_CLI_SHOW_UNRELEASED");
  // Unlike the not-ready hint, this one is the same with the switch set and unset.
  EXPECT_EQ(probe_hint(), "check the file with: orvane probe files <path>");
}

}  // namespace
}  // namespace orvane::cli
