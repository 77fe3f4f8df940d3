#pragma once
// Errors of the audio file readers and the PCM decoder, with the texts the user
// sees. The texts are the program's own (Japanese) and are compared by tests.
#include <string>
#include <system_error>

namespace orvane::audio_core {

// Error of parse_audio_file and every container or tag reader behind it.
// DecoderMissing: the file's length or parameters need the decoder library
// (decoder_library.h), which cannot be loaded here; no fault of the file.
enum class AudioParseErrorKind { Io, InvalidHeader, MissingChunk, Unsupported, DecoderMissing };

struct AudioParseError {
  AudioParseErrorKind kind;
  // Io: the operating system's message (or "unexpected end of file");
  // InvalidHeader/Unsupported: the reader's text; MissingChunk: the chunk name;
  // DecoderMissing: the loader's words.
  std::string detail;
  // Io only: the operating system's error, so callers can log or compare it.
  std::error_code os_error{};

  static AudioParseError io(std::error_code ec);
  static AudioParseError end_of_file();
  static AudioParseError invalid_header(std::string text);
  static AudioParseError missing_chunk(std::string chunk);
  static AudioParseError unsupported(std::string text);
  static AudioParseError decoder_missing(std::string why);
};

// "I/Oエラー: {}", "無効なヘッダー: {}", "必要なチャンクがありません: {}",
// "未対応フォーマット: {}" or "デコーダーライブラリを読み込めません: {}" around the
// detail.
std::string parse_error_display(const AudioParseError& error);

// Error of the streaming PCM decoder.
enum class PcmDecodeErrorKind { Io, Message };

struct PcmDecodeError {
  PcmDecodeErrorKind kind;
  std::string message;         // Message: the text; Io: the operating system's message
  std::error_code os_error{};  // Io only
};

// The format errors of the PCM range reader. Only UnsupportedFormat is produced
// by this library; the other kinds exist for callers that share the type.
enum class PcmFormatErrorKind {
  FileTooSmall,
  InvalidHeader,
  MissingChunk,
  UnsupportedFormat,
  Corrupted
};

struct PcmFormatError {
  PcmFormatErrorKind kind;
  std::string detail;  // empty for FileTooSmall
};

// "ファイルが小さすぎます", "無効なヘッダー: {}", "必須チャンク欠落: {}",
// "未対応フォーマット: {}" or "ファイル破損: {}".
std::string pcm_format_error_display(const PcmFormatError& error);

}  // namespace orvane::audio_core
