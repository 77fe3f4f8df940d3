#pragma once
// Planning a clip: a frame range of one audio file, optionally at another
// playback speed, checked (speed, range, format, 4 GB limit) and turned into
// an output format, a frame count and a file name before anything is written.
// Plans hold no resources. Blocking (reads the source's header); any thread;
// no shared state.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "audio_core/audio_file_info.h"
#include "audio_core/compressed_reader.h"
#include "base/result.h"

namespace orvane::domain::export_files {

struct ClipExportError {
  enum class Kind : std::uint8_t {
    Request = 0,    // the message itself
    Format = 1,     // "この形式は切り出せません ({})"
    TooLarge = 2,   // over 4 GB
    Io = 3,         // "ファイルを書き込めません: {}"
    Read = 4,       // "音声を読み込めません: {}" ("デコーダーライブラリを読み込めません: {}" when decoder_missing)
    Write = 5,      // "書き出しに失敗しました: {}"
    Cancelled = 6,  // "キャンセルしました"
  };
  Kind kind = Kind::Request;
  std::string text;    // Request/Format/Read/Write: the payload; Io: the I/O error's text
  std::error_code io;  // Io
  // Read: the decoder library is missing here, which is no fault of the file.
  bool decoder_missing = false;

  std::string display() const;
  // The already-exists kind of Io (callers retry with a fresh tag on it).
  bool already_exists() const;

  static ClipExportError request(std::string message);
  static ClipExportError format(std::string detail);
  static ClipExportError too_large();
  static ClipExportError io_error(std::error_code code, std::string text);
  static ClipExportError read(std::string detail);
  // Read of a compressed file that could not be opened (the reader's error).
  static ClipExportError unopened(const audio_core::CompressedReadError& e);
  static ClipExportError write(std::string detail);
  static ClipExportError cancelled();
  static ClipExportError exists(std::string text);
};

struct ClipRequest {
  std::filesystem::path source;
  std::uint64_t start = 0;  // source frames at the source's own rate
  std::uint64_t end = 0;    // exclusive
  double speed = 1.0;       // 2.0 plays twice as fast
};

struct ClipPlan {
  audio_core::AudioFileInfo info;
  std::filesystem::path source;
  std::filesystem::path destination;  // destination folder / clip name
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // clamped to the frames present, or to the sound's length (sound_length.h)
  double speed = 1.0;
  std::uint32_t output_rate = 0;  // the source's for WAV/AIFF, 48000 for compressed sources
  bool compressed = false;
  bool aiff = false;         // AIFF/AIFC output (AIFF sources only)
  std::uint64_t frames = 0;  // planned output frames (compressed: from the reported length)
};

inline constexpr std::uint64_t kClipDataLimit = 0xFFFFF000;  // data bytes must stay below
inline constexpr std::uint32_t kCompressedClipRate = 48000;

// 8 lowercase hex digits of a fresh random UUID: makes clip names unique.
std::string temp_clip_name();

// Output frames of `frames` input frames at `input_rate` played at `speed` and
// written at `output_rate`, from rates rounded to hundredths of a hertz (the
// resampler uses the same figures, so planned and written lengths agree).
std::uint64_t output_frames_at_speed(std::uint64_t frames, std::uint32_t input_rate, double speed,
                                     std::uint32_t output_rate);
// Rates in hundredths of a hertz as planning and resampling use them.
std::uint32_t input_rate_hundredths(std::uint32_t rate, double speed);
std::uint32_t output_rate_hundredths(std::uint32_t rate);

// "{stem} [{start}-{end}] {tag}.{ext}" made safe; times as "0m01.250s".
std::string clip_file_name(const std::filesystem::path& source, std::uint64_t start,
                           std::uint64_t end, std::uint32_t rate, std::string_view tag,
                           std::string_view extension);

// Bytes per frame of an uncompressed source as the file lays it out (its
// block align: a 12-bit sample takes 2 bytes, a 20-bit one 3, a 24-bit one
// padded to 32 takes 4); at least 1.
std::uint64_t uncompressed_bytes_per_frame(const audio_core::AudioFileInfo& info);

// Probes the source and plans. Errors as ClipExportError kinds 0..3.
[[nodiscard]] Result<ClipPlan, ClipExportError> plan_clip(const ClipRequest& request,
                                                          const std::filesystem::path& folder,
                                                          std::string_view tag);
// The same for an already probed source.
[[nodiscard]] Result<ClipPlan, ClipExportError> plan_clip_from_info(
    const ClipRequest& request, const audio_core::AudioFileInfo& info,
    const std::filesystem::path& folder, std::string_view tag);

}  // namespace orvane::domain::export_files
