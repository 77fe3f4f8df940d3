// Writes the byte shapes of the playback tests' table (junk after the ID3v2
// tag, ALS in MP4, LAME padding 0, a VBR frame count of 0, cut-short ADTS, one
// or two frames before an ID3v1 tag, fragmented MP4, ...) as seeds of the
// audio fuzz targets:
//   make_audio_shape_seeds <audio fixtures> <output folder>
// <output>/files holds the files as they are (fuzz_audio_files); <output>/bytes
// the same behind the byte that picks their parser (fuzz_audio_bytes).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/audio_shapes.h"

namespace fs = std::filesystem;
namespace shapes = orvane::audio_core::testing::shapes;

namespace {

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_audio_shape_seeds <audio fixtures> <output folder>\n");
    return 2;
  }
  try {
    const fs::path out = argv[2];
    fs::create_directories(out / "files");
    fs::create_directories(out / "bytes");
    for (const auto& [name, bytes] : shapes::all_shapes(argv[1])) {
      write(out / "files" / name, bytes);
      // The first byte picks the parser (fuzz_byte_parsers.cpp): the ID3v2
      // reader, the MPEG frame sync and the LAME tag for MP3; the MP4 tag and
      // sound track readers for MP4.
      const std::string ext = fs::path(name).extension().string();
      const std::string pickers = ext == ".mp3"   ? std::string("\x00\x04\x05", 3)
                                  : ext == ".aac" ? std::string("\x04")
                                                  : std::string("\x02\x03");
      for (const char picker : pickers) {
        write(out / "bytes" / (std::to_string(int(picker)) + "-" + name),
              std::string(1, picker) + bytes);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_audio_shape_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
