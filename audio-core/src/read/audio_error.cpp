// Display texts of the readers' and the PCM decoder's errors.
#include "audio_core/audio_error.h"

#include <fmt/format.h>

#include "audio_core/cut_off.h"
#include "audio_core/decoder_library.h"

namespace orvane::audio_core {

// Keeps the error code beside its message; the other factories leave the code empty.
AudioParseError AudioParseError::io(std::error_code ec) {
  return {AudioParseErrorKind::Io, ec.message(), ec};
}

// Shares the Io kind with io() but carries no code, so the kind alone does not tell a short file
// from a failed read.
AudioParseError AudioParseError::end_of_file() {
  return {AudioParseErrorKind::Io, "unexpected end of file", {}};
}

AudioParseError AudioParseError::invalid_header(std::string text) {
  return {AudioParseErrorKind::InvalidHeader, std::move(text), {}};
}

// Takes the bare name of what is missing, such as "COMM"; parse_error_display puts the sentence
// around it.
AudioParseError AudioParseError::missing_chunk(std::string chunk) {
  return {AudioParseErrorKind::MissingChunk, std::move(chunk), {}};
}

AudioParseError AudioParseError::unsupported(std::string text) {
  return {AudioParseErrorKind::Unsupported, std::move(text), {}};
}

AudioParseError AudioParseError::decoder_missing(std::string why) {
  return {AudioParseErrorKind::DecoderMissing, std::move(why), {}};
}

AudioParseError AudioParseError::no_frame_decodes() {
  return {AudioParseErrorKind::Damaged, std::string(kNoFrameDecodesDetail), {}};
}

AudioParseError AudioParseError::cut_before_audio() {
  return {AudioParseErrorKind::CutOff, std::string(kTooLittleAudioReason), {}};
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// kind that has no text here.
std::string parse_error_display(const AudioParseError& error) {
  switch (error.kind) {
    case AudioParseErrorKind::Io:
      return fmt::format("I/Oエラー: {}", error.detail);
    case AudioParseErrorKind::InvalidHeader:
      return fmt::format("無効なヘッダー: {}", error.detail);
    case AudioParseErrorKind::MissingChunk:
      return fmt::format("必要なチャンクがありません: {}", error.detail);
    case AudioParseErrorKind::Unsupported:
      return fmt::format("未対応フォーマット: {}", error.detail);
    case AudioParseErrorKind::DecoderMissing:
      return fmt::format("{}: {}", kDecoderLibraryMissingText, error.detail);
    case AudioParseErrorKind::Damaged:
      return fmt::format("ファイル破損: {}", error.detail);
    case AudioParseErrorKind::CutOff:
      // The sentence stands without a prefix and detail is not read; cut_before_audio stores this
      // same text there.
      return std::string(kTooLittleAudioReason);
  }
  // Reached when kind holds a value outside the cases above; the bare detail is then shown.
  return error.detail;
}

std::string pcm_format_error_display(const PcmFormatError& error) {
  switch (error.kind) {
    case PcmFormatErrorKind::FileTooSmall:
      // This kind has a fixed text: whatever detail holds is dropped, unlike in the cases below.
      return "ファイルが小さすぎます";
    case PcmFormatErrorKind::InvalidHeader:
      return fmt::format("無効なヘッダー: {}", error.detail);
    case PcmFormatErrorKind::MissingChunk:
      return fmt::format("必須チャンク欠落: {}", error.detail);
    case PcmFormatErrorKind::UnsupportedFormat:
      return fmt::format("未対応フォーマット: {}", error.detail);
    case PcmFormatErrorKind::Corrupted:
      return fmt::format("ファイル破損: {}", error.detail);
  }
  return error.detail;
}

}  // namespace orvane::audio_core
