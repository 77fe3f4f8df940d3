// Display texts of the conversion and writing errors.
#include "audio_core/convert_error.h"

namespace orvane::audio_core {

// Turns an error's kind into a Japanese label, followed by the I/O message or detail except for a
// buffer overflow.
std::string ConvertError::display() const {
  switch (kind) {
    case ConvertErrorKind::Io:
      return "I/Oエラー: " + io.message();
    case ConvertErrorKind::InvalidParameter:
      return "無効なパラメータ: " + detail;
    case ConvertErrorKind::UnsupportedFormat:
      return "未対応フォーマット: " + detail;
    case ConvertErrorKind::BufferOverflow:
      return "バッファオーバーフロー";
  }
  // A kind that matches no case yields detail without a label.
  return detail;
}

// For Io, detail is left out.
std::string WriteFormatError::display() const {
  switch (kind) {
    case WriteFormatErrorKind::Io:
      return "I/Oエラー: " + io.message();
    case WriteFormatErrorKind::Unsupported:
      return "非対応フォーマット: " + detail;
  }
  // Without this return, an unmatched kind would be undefined behaviour.
  return detail;
}

}  // namespace orvane::audio_core
