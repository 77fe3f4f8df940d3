// Files that are not audio, or not audio Orvane reads, given to every verb
// that reads audio: the real `orvane` against a running headless program.
// The command line answers in English; the readers' own words, which the log
// and the window keep in Japanese, reach it in English too.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/local_socket.h"
#include "test_support/cut_audio.h"
#include "test_support/damaged_audio.h"
#include "test_support/program.h"
#include "test_support/wav_bytes.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::kFoley;

// Japanese kana or kanji (UTF-8 of U+3040 to U+30FF and U+4E00 to U+9FFF)
// anywhere in the text, leaving out the line the test profile itself prints.
bool has_japanese(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("the test data folder of ORVANE_E2E_DATA_DIR is in use") != std::string::npos) continue;
    for (std::size_t i = 0; i + 2 < line.size(); ++i) {
      const auto a = static_cast<unsigned char>(line[i]), b = static_cast<unsigned char>(line[i + 1]);
      if (a == 0xE3 && (b >= 0x81 && b <= 0x83)) return true;
      if (a >= 0xE4 && a <= 0xE9) return true;
    }
  }
  return false;
}

// A RIFF file of these chunks, each given as id and body.
std::string riff(const std::string& form, const std::vector<std::pair<std::string, std::string>>& chunks) {
  auto le32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  std::string body = form;
  for (const auto& [id, data] : chunks) body += id + le32(static_cast<std::uint32_t>(data.size())) + data;
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// An AIFF file of the given chunks (its sizes big-endian).
std::string aiff(const std::vector<std::pair<std::string, std::string>>& chunks) {
  auto be32 = [](std::uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  std::string body = "AIFF";
  for (const auto& [id, data] : chunks) body += id + be32(static_cast<std::uint32_t>(data.size())) + data;
  return "FORM" + be32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST(UnreadableAudioProgram, EveryVerbThatReadsAudioAnswersInEnglish) {
  testing::TwoLibraryProfile p;
  const std::string pcm = orvane::testing::wav_bytes(4800);
  std::string mulaw = pcm;
  mulaw[20] = 7;  // AudioFormat 7: µ-law
  // Each file, and the reader's reason the files outside the libraries are
  // refused with (a compressed one's depends on the decoder libraries here).
  struct Input {
    std::string name, bytes, reason;
  };
  const std::vector<Input> inputs = {
      {"words.wav", "this is a text file, not audio at all", "invalid header: not a file format Orvane reads"},
      {"short.wav", "bad", "I/O error: unexpected end of file"},
      {"mulaw.wav", mulaw, "unsupported format: AudioFormat 0x0007 is not supported"},
      {"avi.wav", riff("AVI ", {{"LIST", std::string(8, '\0')}}), "invalid header: not a WAVE file"},
      {"nodata.wav", riff("WAVE", {{"fmt ", pcm.substr(20, 16)}}), "missing chunk: data"},
      {"noise.mp3", std::string(4000, '\x5a'), ""},
      {"noise.flac", "fLaC" + std::string(200, '\x01'), ""},
  };
  const fs::path loose = p.tmp / "loose";
  fs::create_directories(loose);
  fs::create_directories(p.tmp / "out");
  for (const auto& input : inputs) std::ofstream(loose / input.name, std::ios::binary) << input.bytes;

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  // A registered sound whose file has become one of them.
  const fs::path door = p.roots[kFoley] / "Doors" / "door.wav";

  // The verbs, each with what it says of a file it refuses (none: its items say).
  struct Verb {
    std::string name;
    std::function<std::vector<std::string>(const fs::path&)> line;
    std::function<std::string(const fs::path&, const std::string& reason)> says;
  };
  auto cannot_read = [](const fs::path& f, const std::string& reason) {
    return "cannot read as audio: " + f.string() + " (the header cannot be read, or the format is not supported: " + reason + ")";
  };
  const std::string out = (p.tmp / "out").string();
  const std::vector<Verb> verbs = {
      {"probe files", [](const fs::path& f) { return std::vector<std::string>{"probe", "files", f.string()}; },
       [](const fs::path& f, const std::string& reason) {
         return "Orvane cannot read this file as audio (the header cannot be read, or the format is not supported: " + reason +
                "): " + f.string() + " (unreadable)";
       }},
      {"show similar", [](const fs::path& f) { return std::vector<std::string>{"show", "similar", f.string()}; }, cannot_read},
      {"scratch add", [](const fs::path& f) { return std::vector<std::string>{"update", "collection", "scratch:", "--add", f.string()}; },
       cannot_read},
      {"export clips",
       [&](const fs::path&) { return std::vector<std::string>{"export", "files", door.string(), "--dest", out, "--range", "0-0.05"}; },
       nullptr},
      {"export at a speed",
       [&](const fs::path&) { return std::vector<std::string>{"export", "files", door.string(), "--dest", out, "--speed", "1.5"}; },
       nullptr},
  };
  for (const auto& input : inputs) {
    std::ofstream(door, std::ios::binary | std::ios::trunc) << input.bytes;
    for (const auto& verb : verbs) {
      SCOPED_TRACE(verb.name + " " + input.name);
      auto got = p.orvane(verb.line(loose / input.name));
      EXPECT_NE(got.code, 0) << got.out << got.err;
      EXPECT_FALSE(has_japanese(got.out + got.err)) << got.out << got.err;
      if (verb.says && !input.reason.empty()) {
        EXPECT_NE(got.err.find(verb.says(loose / input.name, input.reason)), std::string::npos) << got.err;
      }
    }
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// A file cut off with too little audio left is refused by every verb that
// takes a file from outside the libraries with the one text, whatever its
// header counts; a cut that keeps enough is taken by each.
TEST(UnreadableAudioProgram, AFileCutOffWithTooLittleAudioIsRefusedByEveryVerbAlike) {
  testing::TwoLibraryProfile p;
  const fs::path loose = p.tmp / "loose";
  fs::create_directories(loose);
  const auto files = orvane::testing::cut_audio_files(ORVANE_AUDIO_FIXTURES);
  for (const auto& file : files) std::ofstream(loose / file.name, std::ios::binary) << file.bytes;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  const std::string reason = "the file is cut off and too little audio is left";
  struct Face {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> line;
    std::function<std::string(const std::string&)> says;
    bool headless = true;  // takes a file it accepts without the window
  };
  auto cannot_read = [&](const std::string& f) { return "cannot read as audio: " + f + " (" + reason + ")"; };
  const Face faces[] = {
      {"probe files", [](const std::string& f) { return std::vector<std::string>{"probe", "files", f}; },
       [&](const std::string& f) { return "Orvane cannot read this file as audio (" + reason + "): " + f + " (unreadable)"; }},
      {"scratch add", [](const std::string& f) { return std::vector<std::string>{"update", "collection", "scratch:", "--add", f}; },
       cannot_read},
      {"similar-sound seed", [](const std::string& f) { return std::vector<std::string>{"show", "similar", f}; }, cannot_read,
       false},
      // Why the scan leaves it out of the library.
      {"show sound", [](const std::string& f) { return std::vector<std::string>{"show", "sound", f}; },
       [&](const std::string& f) {
         return "not in any library: " + f + " (the scan leaves it out: Orvane cannot read it as audio: " + reason + ")";
       },
       false},
  };
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  // A registered sound whose file has since become the cut file, clipped:
  // the item says why.
  const fs::path door = p.roots[kFoley] / "Doors" / "door.wav";
  const std::string out = (p.tmp / "out").string();
  fs::create_directories(out);
  for (const auto& file : files) {
    std::ofstream(door, std::ios::binary | std::ios::trunc) << file.bytes;
    SCOPED_TRACE(std::string("export clips ") + file.name);
    auto clipped = p.orvane({"export", "files", door.string(), "--dest", out, "--range", "0-0.05"});
    if (file.too_little) {
      EXPECT_NE(clipped.code, 0) << clipped.out << clipped.err;
      EXPECT_NE(clipped.out.find(R"("message":")" + reason + R"(")"), std::string::npos) << clipped.out;
    } else {
      EXPECT_EQ(clipped.code, 0) << clipped.out << clipped.err;
    }
  }
  for (const auto& file : files) {
    const std::string path = (loose / file.name).string();
    for (const auto& face : faces) {
      SCOPED_TRACE(std::string(face.name) + " " + file.name);
      auto got = p.orvane(face.line(path));
      if (file.too_little) {
        EXPECT_NE(got.code, 0) << got.out << got.err;
        EXPECT_NE(got.err.find(face.says(path)), std::string::npos) << got.err;
      } else {
        EXPECT_EQ(got.err.find(reason), std::string::npos) << got.err;
        if (face.headless) {
          EXPECT_EQ(got.code, 0) << got.out << got.err;
        }
      }
    }
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// A file whose header is whole but from which no audio frame decodes (random
// bytes behind a FLAC's metadata, an MP3's VBR frame, an Ogg's header pages,
// or behind the first frame's or page's own header) is damaged for every verb
// alike, at once and in the one text: probe files, a Scratch add, a similar
// search from it (exit 4, nothing copied into Scratch), the scan (show sound
// says why it left the file out) and a clip of a registered sound whose file
// has become it. A WAV of random samples is noise, a file that decodes for a
// while before its random bytes plays that part, and a whole file is whole:
// each verb takes them.
TEST(UnreadableAudioProgram, AFileFromWhichNoFrameDecodesIsRefusedAsDamagedByEveryVerbAlike) {
  testing::TwoLibraryProfile p;
  const fs::path loose = p.tmp / "loose";
  fs::create_directories(loose);
  auto files = orvane::testing::damaged_audio_files(ORVANE_AUDIO_FIXTURES);
  for (auto& late : orvane::testing::late_damaged_audio_files(ORVANE_AUDIO_FIXTURES)) files.push_back(std::move(late));
  files.push_back({"whole.flac", orvane::testing::fixture_bytes(fs::path(ORVANE_AUDIO_FIXTURES) / "flac_16_44100_stereo.flac"), false});
  for (const auto& file : files) std::ofstream(loose / file.name, std::ios::binary) << file.bytes;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  const std::string reason = "the file is damaged: no audio frame in it can be decoded";
  struct Face {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> line;
    std::function<std::string(const std::string&)> says;
    bool headless = true;  // takes a file it accepts without the window
    bool refusal_is_unreadable = true;  // exit 4; else not found (exit 2)
  };
  auto cannot_read = [&](const std::string& f) { return "cannot read as audio: " + f + " (" + reason + ")"; };
  const Face faces[] = {
      {"probe files", [](const std::string& f) { return std::vector<std::string>{"probe", "files", f}; },
       [&](const std::string& f) { return "Orvane cannot read this file as audio (" + reason + "): " + f + " (unreadable)"; }},
      {"scratch add", [](const std::string& f) { return std::vector<std::string>{"update", "collection", "scratch:", "--add", f}; },
       cannot_read},
      {"similar-sound seed", [](const std::string& f) { return std::vector<std::string>{"show", "similar", f}; }, cannot_read,
       false},
      // Why the scan leaves it out of the library.
      {"show sound", [](const std::string& f) { return std::vector<std::string>{"show", "sound", f}; },
       [&](const std::string& f) {
         return "not in any library: " + f + " (the scan leaves it out: Orvane cannot read it as audio: " + reason + ")";
       },
       false, false},
  };
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  // A registered sound whose file has since become the damaged file, clipped:
  // the item says why.
  const fs::path door = p.roots[kFoley] / "Doors" / "door.wav";
  const std::string out = (p.tmp / "out").string();
  fs::create_directories(out);
  for (const auto& file : files) {
    std::ofstream(door, std::ios::binary | std::ios::trunc) << file.bytes;
    SCOPED_TRACE(std::string("export clips ") + file.name);
    auto clipped = p.orvane({"export", "files", door.string(), "--dest", out, "--range", "0-0.05"});
    if (file.no_frame_decodes) {
      EXPECT_NE(clipped.code, 0) << clipped.out << clipped.err;
      EXPECT_NE(clipped.out.find(R"("message":")" + reason + R"(")"), std::string::npos) << clipped.out;
    } else {
      EXPECT_EQ(clipped.code, 0) << clipped.out << clipped.err;
    }
  }
  for (const auto& file : files) {
    const std::string path = (loose / file.name).string();
    for (const auto& face : faces) {
      SCOPED_TRACE(std::string(face.name) + " " + file.name);
      auto got = p.orvane(face.line(path));
      if (file.no_frame_decodes) {
        EXPECT_EQ(got.code, face.headless || face.refusal_is_unreadable ? 4 : 2) << got.out << got.err;
        EXPECT_NE(got.err.find(face.says(path)), std::string::npos) << got.err;
      } else {
        EXPECT_EQ(got.err.find(reason), std::string::npos) << got.err;
        if (face.headless) {
          EXPECT_EQ(got.code, 0) << got.out << got.err;
        }
      }
    }
  }
  // A file damaged after its first part is readable (it plays that part),
  // and probe files says it is damaged; so is one whose first frames are
  // random (it plays from the first that decodes); a whole file is not.
  const std::string breaks_off = "the file is damaged: its audio breaks off before the end of the file, and only the part before that plays";
  const std::string first_lost = "the file is damaged: its first audio frames cannot be decoded, and only the part after them plays";
  std::vector<std::pair<std::string, std::string>> readable;
  for (const auto& file : orvane::testing::late_damaged_audio_files(ORVANE_AUDIO_FIXTURES)) readable.emplace_back(file.name, breaks_off);
  readable.emplace_back("four-frames-noise.flac", first_lost);
  for (const char* whole : {"flac_16_44100_stereo.flac", "mp3_cbr_128_gapless.mp3", "ogg_vorbis_44100_stereo.ogg"}) {
    std::ofstream(loose / whole, std::ios::binary) << orvane::testing::fixture_bytes(fs::path(ORVANE_AUDIO_FIXTURES) / whole);
    readable.emplace_back(whole, "");
  }
  for (const auto& [name, note] : readable) {
    SCOPED_TRACE("probe files " + name);
    auto probed = p.orvane({"probe", "files", (loose / name).string()});
    EXPECT_EQ(probed.code, 0) << probed.out << probed.err;
    EXPECT_NE(probed.out.find(R"("readable":true)"), std::string::npos) << probed.out;
    if (note.empty()) {
      EXPECT_EQ(probed.out.find(R"("damaged":)"), std::string::npos) << probed.out;
    } else {
      EXPECT_NE(probed.out.find(R"("damaged":")" + note + "\""), std::string::npos) << probed.out;
    }
  }
  // Nothing of a refused file was copied into Scratch.
  std::error_code error;
  for (const auto& copy : fs::directory_iterator(p.data / "scratch" / "files", error)) {
    for (const auto& file : files) {
      if (file.no_frame_decodes) {
        EXPECT_EQ(copy.path().filename().string().find(fs::path(file.name).stem().string()), std::string::npos) << copy.path();
      }
    }
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Each kind of reader error is worded alike by every verb that reads the
// file: probe files and a Scratch add of a file outside the libraries, and a
// clip of a registered sound whose file has become it.
TEST(UnreadableAudioProgram, EachReaderErrorIsWordedAlikeByEveryVerb) {
  testing::TwoLibraryProfile p;
  const std::string pcm = orvane::testing::wav_bytes(4800);
  const std::string fmt = pcm.substr(20, 16), samples = pcm.substr(44);
  const std::string unreadable = "the header cannot be read, or the format is not supported: ";
  struct Kind {
    const char* name;
    const char* file;
    std::string bytes, reason;
  };
  const std::vector<Kind> kinds = {
      {"not audio", "words.wav", "this is a text file, not audio at all", unreadable + "invalid header: not a file format Orvane reads"},
      {"no fmt chunk", "nofmt.wav", riff("WAVE", {{"data", samples}}), unreadable + "the file has no format chunk (fmt)"},
      {"no COMM chunk", "nocomm.aif", aiff({{"SSND", std::string(8, '\0') + samples}}),
       unreadable + "the file has no format chunk (COMM)"},
      {"damaged", "smallfmt.wav", riff("WAVE", {{"fmt ", fmt.substr(0, 8)}, {"data", samples}}),
       unreadable + "invalid header: the fmt chunk is too small"},
      {"cut off", "cut.flac", orvane::testing::cut_audio_files(ORVANE_AUDIO_FIXTURES).front().bytes,
       "the file is cut off and too little audio is left"},
  };
  const fs::path loose = p.tmp / "loose";
  const std::string out = (p.tmp / "out").string();
  fs::create_directories(loose);
  fs::create_directories(out);
  const fs::path door = p.roots[kFoley] / "Doors" / "door.wav";
  struct Face {
    const char* name;
    std::function<std::vector<std::string>(const std::string&)> line;
    std::function<std::string(const std::string& file, const std::string& reason)> says;
  };
  const Face faces[] = {
      {"probe files", [](const std::string& f) { return std::vector<std::string>{"probe", "files", f}; },
       [](const std::string& f, const std::string& r) { return "Orvane cannot read this file as audio (" + r + "): " + f; }},
      {"scratch add", [](const std::string& f) { return std::vector<std::string>{"update", "collection", "scratch:", "--add", f}; },
       [](const std::string& f, const std::string& r) { return "cannot read as audio: " + f + " (" + r + ")"; }},
      {"clip export",
       [&](const std::string&) { return std::vector<std::string>{"export", "files", door.string(), "--dest", out, "--range", "0-0.05"}; },
       [](const std::string&, const std::string& r) { return R"("message":")" + r + R"(")"; }},
  };
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  for (const auto& kind : kinds) {
    const std::string file = (loose / kind.file).string();
    std::ofstream(file, std::ios::binary) << kind.bytes;
    std::ofstream(door, std::ios::binary | std::ios::trunc) << kind.bytes;
    for (const auto& face : faces) {
      SCOPED_TRACE(std::string(face.name) + ", " + kind.name);
      auto got = p.orvane(face.line(file));
      EXPECT_NE(got.code, 0) << got.out << got.err;
      EXPECT_NE((got.out + got.err).find(face.says(file, kind.reason)), std::string::npos) << got.out << got.err;
    }
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// On a machine without the decoder libraries a compressed file outside the
// libraries is refused at once by every verb that takes it (probe files, a
// similar search from it, a Scratch add), with the loader's own words:
// nothing here could play or analyse it.
TEST(UnreadableAudioProgram, WithoutTheDecoderLibrariesACompressedFileIsRefusedWithTheLoadersReason) {
  testing::TwoLibraryProfile p;
  orvane::testing::hide_decoder_libraries(p);
  const fs::path fixtures = ORVANE_AUDIO_FIXTURES;
  const auto bytes = [&](const char* name) {
    std::ifstream in(fixtures / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path loose = p.tmp / "loose";
  fs::create_directories(loose);
  struct Input {
    std::string name, bytes;
  };
  const std::vector<Input> inputs = {
      {"take.mp3", bytes("mp3_cbr_128_gapless.mp3")},
      {"take.flac", bytes("flac_16_44100_stereo.flac")},
      {"take.ogg", bytes("ogg_vorbis_44100_stereo.ogg")},
      {"take.m4a", bytes("m4a_aac_44100_stereo.m4a")},
      {"chained.ogg", bytes("ogg_vorbis_44100_stereo.ogg") + bytes("ogg_vorbis_cover_art.ogg")},
      // Only the decoder could tell what follows its first header.
      {"frame-header.aac", orvane::testing::with_random_tail(bytes("aac_adts_44100_stereo.aac"), 7, 13)},
  };
  for (const auto& input : inputs) std::ofstream(loose / input.name, std::ios::binary) << input.bytes;

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  const std::string reason =
      "the decoder libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded, so this compressed file "
      "cannot be decoded here: FFmpeg could not be loaded: " + (p.tmp / "no-decoder-libraries").string();
  for (const auto& input : inputs) {
    const std::string file = (loose / input.name).string();
    SCOPED_TRACE(input.name);
    auto probed = p.orvane({"probe", "files", file});
    EXPECT_NE(probed.err.find("Orvane cannot read this file as audio (" + reason), std::string::npos) << probed.err;
    auto similar = p.orvane({"show", "similar", file});
    EXPECT_NE(similar.code, 0);
    EXPECT_NE(similar.err.find("cannot read as audio: " + file + " (" + reason), std::string::npos) << similar.err;
    EXPECT_NE(similar.out.find(R"("code":"unreadable")"), std::string::npos) << similar.out;
    auto added = p.orvane({"update", "collection", "scratch:", "--add", file});
    EXPECT_NE(added.code, 0) << added.out << added.err;
    EXPECT_NE(added.err.find("cannot read as audio: " + file + " (" + reason), std::string::npos) << added.err;
    EXPECT_NE(added.out.find(R"("code":"unreadable")"), std::string::npos) << added.out;
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
