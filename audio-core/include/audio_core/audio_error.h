#pragma once
// Errors of the audio file readers and the PCM decoder, with the texts the user
// sees. The texts are the program's own (Japanese) and are compared by tests.
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::audio_core {

// Error of parse_audio_file and every container or tag reader behind it.
// DecoderMissing: the file's length or parameters need the decoder library
// (decoder_library.h), which cannot be loaded here; no fault of the file.
// Damaged: the header is whole but no audio frame follows it. CutOff: the
// file ends before the part that says where its audio lies (an MP4 whose
// `moov` comes last), so none of it can be read: the cut-off refusal.
enum class AudioParseErrorKind { Io, InvalidHeader, MissingChunk, Unsupported, DecoderMissing, Damaged, CutOff };

// What is said of a file from which no audio frame decodes, whatever finds it
// (the probe, a play, a clip): the reader's detail and the whole text.
inline constexpr std::string_view kNoFrameDecodesDetail = "音声フレームを一つもデコードできません";
inline constexpr std::string_view kNoFrameDecodes = "ファイル破損: 音声フレームを一つもデコードできません";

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
  static AudioParseError no_frame_decodes();
  static AudioParseError cut_before_audio();
};

// "I/Oエラー: {}", "無効なヘッダー: {}", "必要なチャンクがありません: {}",
// "未対応フォーマット: {}", "デコーダーライブラリを読み込めません: {}" or
// "ファイル破損: {}" around the detail; CutOff the cut-off refusal's words
// (audio_core/cut_off.h).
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
