/*
 * Validates, repairs, normalizes, case-maps and decodes text, with UTF-8 at the boundary and ICU's
 * UTF-16 strings inside. The normalizing functions check validity first and hand ill-formed input
 * back unchanged, while the case functions convert directly, so bad bytes there come out as
 * U+FFFD. Decoding from other charsets instead fails with an error on malformed input.
 */
#include "base/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

namespace orvane {
namespace {

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string normalize(std::string_view utf8, const icu::Normalizer2* (*instance)(UErrorCode&)) {
  // Conversion to UTF-16 would replace bad bytes, so ill-formed text has to leave before it; an
  // ICU failure also returns the input as given.
  if (!is_valid_utf8(utf8)) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = instance(status);
  if (U_FAILURE(status)) return std::string(utf8);
  icu::UnicodeString out = n->normalize(from_utf8(utf8), status);
  if (U_FAILURE(status)) return std::string(utf8);
  return to_utf8(out);
}

// Lets unique_ptr close the converter on each return path; after a failed open the pointer is null
// and this is not called.
struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

Result<std::string, TextDecodeError> convert_to_utf8(const char* charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(charset, &status));
  if (U_FAILURE(status)) return unexpected(TextDecodeError{std::string("unknown charset ") + charset});
  // ICU's default callback substitutes a replacement character for malformed bytes. Stopping sets
  // a failure status instead, which the check after the conversion turns into an error.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), status);
  if (U_FAILURE(status)) {
    return unexpected(TextDecodeError{std::string("bytes are not valid ") + charset});
  }
  return to_utf8(text);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    // ASCII, eight bytes at a time: most text is, and a piped list is megabytes of it.
    std::uint64_t word = 0;
    while (length - i >= 8 && (std::memcpy(&word, s + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
    // The skip above may use up the text: 16 ASCII bytes take two steps and leave i at 16, where
    // U8_NEXT would read past the end.
    if (i >= length) break;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);  // steps over the longest ill-formed prefix at once
    // One U+FFFD stands for each ill-formed stretch, while valid characters are copied byte for
    // byte: "a", 0xFF, "b" becomes five bytes.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string to_nfc(std::string_view utf8) { return normalize(utf8, icu::Normalizer2::getNFCInstance); }
std::string to_nfd(std::string_view utf8) { return normalize(utf8, icu::Normalizer2::getNFDInstance); }

bool is_nfc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  // Ill-formed text is never NFC here, although to_nfc returns it unchanged, so a to_nfc result
  // can still fail this test.
  if (U_FAILURE(status) || !is_valid_utf8(utf8)) return false;
  return n->isNormalized(from_utf8(utf8), status) && U_SUCCESS(status);
}

std::string to_lower(std::string_view utf8) {
  icu::UnicodeString u = from_utf8(utf8);
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // under a Turkish locale.
  u.toLower(icu::Locale::getRoot());
  return to_utf8(u);
}

std::string name_key(std::string_view name) {
  // Trimming moves by code point, so a surrogate pair is never split. " Å " is trimmed, decomposed
  // to A plus ring, folded to a plus ring and composed to "å". Folding can lengthen a name: "ß"
  // becomes "ss".
  icu::UnicodeString text = from_utf8(name);
  int32_t begin = 0;
  int32_t end = text.length();
  while (begin < end && u_isUWhiteSpace(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  while (end > begin && u_isUWhiteSpace(text.char32At(text.moveIndex32(end, -1)))) end = text.moveIndex32(end, -1);
  // Decomposed before folding, composed after: the canonical caseless match.
  const std::string decomposed = to_nfd(to_utf8(text.tempSubStringBetween(begin, end)));
  icu::UnicodeString folded = from_utf8(decomposed);
  folded.foldCase(U_FOLD_CASE_DEFAULT);
  return to_nfc(to_utf8(folded));
}

std::string to_upper(std::string_view utf8) {
  icu::UnicodeString u = from_utf8(utf8);
  u.toUpper(icu::Locale::getRoot());
  return to_utf8(u);
}

Result<std::string, TextDecodeError> decode_cp932(std::string_view bytes) {
  return convert_to_utf8("windows-31j", bytes);
}

Result<std::string, TextDecodeError> decode_with(std::string_view charset, std::string_view bytes) {
  // The view need not end in a NUL, which the C string parameter requires; the temporary copy
  // lives until the call returns.
  return convert_to_utf8(std::string(charset).c_str(), bytes);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below. Bytes outside A-Z must match exactly, so "É" and
  // "é" differ.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace orvane
