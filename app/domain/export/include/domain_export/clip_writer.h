#pragma once
// WAV and AIFF/AIFC output of decoded clips and scratch excerpts: a header
// whose sizes describe an empty file, samples converted from interleaved f32
// (integer full scale = +-1.0) through an 8 KiB buffer (whole buffers' worth
// written directly), then the sizes
// patched, the data forced to disk and the file closed.
//
// One thread at a time; blocks on file I/O.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "domain_export/file_handle.h"

namespace orvane::domain::export_files {

enum class SampleType { U8, I16, I24, I32, F32, F64 };
enum class ClipContainer { Wav, Aiff };

std::uint16_t bytes_per_sample(SampleType type);

struct ClipOutputError {
  enum class Kind { Io, InvalidParameter } kind = Kind::Io;
  std::string message;  // InvalidParameter: the fixed text; Io: the system's text
  std::error_code io;   // Io
  // "I/Oエラー: {}" or "無効なパラメータ: {}".
  std::string display() const;
};

class ClipWriter {
 public:
  ClipWriter(ClipWriter&&) noexcept = default;
  ClipWriter& operator=(ClipWriter&&) noexcept = default;

  ClipContainer container() const { return container_; }
  SampleType sample_type() const { return type_; }
  std::uint16_t channels() const { return channels_; }
  std::uint32_t data_bytes() const { return data_bytes_; }
  bool finalised() const { return finalised_; }

 private:
  friend Result<ClipWriter, ClipOutputError> write_wav_header(FileHandle, std::uint32_t, std::uint16_t,
                                                              SampleType, std::optional<std::uint32_t>);
  friend Result<ClipWriter, ClipOutputError> write_aiff_header(FileHandle, std::uint32_t, std::uint16_t,
                                                               SampleType);
  friend Result<void, ClipOutputError> write_clip_samples(ClipWriter&, std::span<const float>);
  friend Result<void, ClipOutputError> write_clip_bytes(ClipWriter&, std::span<const std::uint8_t>);
  friend Result<void, ClipOutputError> finalize_clip_file(ClipWriter&);
  friend Result<FileHandle, ClipOutputError> flush_clip_writer(ClipWriter&&);
  ClipWriter() = default;
  Result<void, ClipOutputError> put(const std::uint8_t* bytes, std::size_t n);
  Result<void, ClipOutputError> flush_buffer();

  FileHandle file_;
  std::vector<std::uint8_t> buffer_;
  ClipContainer container_ = ClipContainer::Wav;
  SampleType type_ = SampleType::I16;
  std::uint16_t channels_ = 0;
  std::uint32_t rate_ = 0;
  bool extensible_ = false;
  std::uint32_t data_bytes_ = 0;
  bool finalised_ = false;
};

// The WAV channel mask written for `channels` when no explicit mask is given
// (3..8 channels: the common speaker layouts; 9..31: the lowest bits; 32+: all).
std::uint32_t default_channel_mask(std::uint16_t channels);

// Writes a WAV header on `file` (positioned at 0). The fmt chunk is extensible
// for 3+ channels or an explicit mask. Errors (InvalidParameter): "サンプルレートが0です",
// "チャンネル数が0です", "block_align が u16 を超えます", "byte_rate が u32 を超えます"; Io.
[[nodiscard]] Result<ClipWriter, ClipOutputError> write_wav_header(
    FileHandle file, std::uint32_t sample_rate, std::uint16_t channels, SampleType type,
    std::optional<std::uint32_t> channel_mask);
// AIFF for integer types, AIFC ("fl32"/"fl64") for F32 and F64.
[[nodiscard]] Result<ClipWriter, ClipOutputError> write_aiff_header(FileHandle file,
                                                                    std::uint32_t sample_rate,
                                                                    std::uint16_t channels,
                                                                    SampleType type);
// Appends interleaved samples. Errors: a count that is not a multiple of the
// channels, a call after finalisation, data beyond 4 GB (u32 sizes); Io.
[[nodiscard]] Result<void, ClipOutputError> write_clip_samples(ClipWriter& writer,
                                                               std::span<const float> samples);
// The bytes write_clip_samples appends for `samples` in a file of this type
// and container, made without a writer: any thread, so samples can be encoded
// where they are computed.
[[nodiscard]] std::vector<std::uint8_t> encode_clip_samples(SampleType type, ClipContainer container,
                                                            std::span<const float> samples);
// Appends bytes made by encode_clip_samples for the writer's type and
// container. Errors: those of write_clip_samples, and a length that is not a
// whole number of samples ("サンプルの途中で切れたバイト列です").
[[nodiscard]] Result<void, ClipOutputError> write_clip_bytes(ClipWriter& writer,
                                                             std::span<const std::uint8_t> bytes);
// Pads an odd data size, flushes and patches the size fields.
[[nodiscard]] Result<void, ClipOutputError> finalize_clip_file(ClipWriter& writer);
// Flushes the buffer and hands the file back (for the caller to fsync/close).
[[nodiscard]] Result<FileHandle, ClipOutputError> flush_clip_writer(ClipWriter&& writer);
// Flushes, forces the data to disk (fsync) and closes.
[[nodiscard]] Result<void, ClipOutputError> finish_clip_writer(ClipWriter&& writer);

}  // namespace orvane::domain::export_files
