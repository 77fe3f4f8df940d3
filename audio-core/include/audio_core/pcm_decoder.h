#pragma once
// Samples of uncompressed files (WAV/BWF, RF64, AIFF, AIFC) as interleaved
// 32-bit floats, full scale +-1.0, channels in file order. Integer samples are
// scaled by powers of two and never clipped; float samples pass unscaled.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_core/audio_error.h"
#include "audio_core/audio_file_info.h"
#include "base/result.h"

namespace orvane::audio_core {

// A front-to-back reader of one file's sample data. One thread at a time (may
// be moved between threads). Closes its file when destroyed.
class PcmDecoder {
 public:
  ~PcmDecoder();
  PcmDecoder(PcmDecoder&&) noexcept;
  PcmDecoder& operator=(PcmDecoder&&) noexcept;

  const AudioFileInfo& info() const;
  std::uint64_t frames_read() const;

  struct State;
  explicit PcmDecoder(std::unique_ptr<State> state);

 private:
  friend Result<std::uint64_t, PcmDecodeError> read_pcm_frames(PcmDecoder& decoder,
                                                               std::span<float> out);
  std::unique_ptr<State> state_;
};

// Opens `path` and positions it at `info.data_offset`. Errors: Io.
Result<PcmDecoder, PcmDecodeError> open_pcm_decoder(const std::filesystem::path& path,
                                                    AudioFileInfo info);

// Decodes up to out.size() / channels whole frames into `out`; returns the
// frames written, 0 at the end of the data. A read cut short by the system is
// continued, so frames never slip out of alignment. Errors: Message for
// 0 channels, a bad bit depth or an unsupported width/encoding; Io. A failed
// read leaves the decoder usable. Blocks on file I/O; no allocation once the
// largest block was seen.
Result<std::uint64_t, PcmDecodeError> read_pcm_frames(PcmDecoder& decoder, std::span<float> out);

// Where an uncompressed file's samples are and how they are stored.
struct PcmSource {
  std::filesystem::path path;
  std::string encoding;  // "float", or anything else for integers
  std::uint64_t data_offset = 0;
  // Bytes of sample data; reads stop there so that chunks after the samples
  // are never played as noise. Absent: up to the end of the file.
  std::optional<std::uint64_t> data_size;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;
  // Bytes per frame as the file lays it out; 0: whole bytes per sample x
  // channels.
  std::uint32_t block_align = 0;
  bool big_endian = false;   // AIFF and AIFC other than 'sowt'
  bool signed_8bit = false;  // AIFF and AIFC ('sowt' too); WAV is unsigned
};

// The source of a parse result of an uncompressed file.
PcmSource pcm_source_from_info(const std::filesystem::path& path, const AudioFileInfo& info);

// The samples of frames [start, start + count), fewer at the end of the data;
// a file cut short can end inside a frame, whose whole samples are returned
// too. Opens the file for every call; reentrant. Errors are display texts
// ("ファイルオープンエラー: {}", "シークエラー: {}", "読み込みエラー: {}",
// "bytes_per_frame が 0 です（...）", "デコードエラー: {}").
Result<std::vector<float>, std::string> read_pcm_range(const PcmSource& source,
                                                       std::uint64_t start_frame,
                                                       std::uint64_t frame_count);

}  // namespace orvane::audio_core
