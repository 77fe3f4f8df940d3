#pragma once
// Errors with which the conversion and writing code reports to clip export
// and scratch excerpts.
#include <string>
#include <system_error>

namespace orvane::audio_core {

enum class ConvertErrorKind { Io, InvalidParameter, UnsupportedFormat, BufferOverflow };

struct ConvertError {
  ConvertErrorKind kind;
  std::error_code io;  // Io only
  std::string detail;  // InvalidParameter and UnsupportedFormat only
  // "I/Oエラー: {}", "無効なパラメータ: {}", "未対応フォーマット: {}", "バッファオーバーフロー".
  std::string display() const;
};

enum class WriteFormatErrorKind { Io, Unsupported };

struct WriteFormatError {
  WriteFormatErrorKind kind;
  std::error_code io;
  std::string detail;
  // "I/Oエラー: {}" or "非対応フォーマット: {}".
  std::string display() const;
};

}  // namespace orvane::audio_core
