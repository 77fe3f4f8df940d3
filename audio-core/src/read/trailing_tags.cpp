// The tags taggers append after the audio of MP3, FLAC and raw AAC files,
// found from the file's end: ID3v1 (128 bytes, "TAG"), APEv2 by its footer,
// Lyrics3 v2 by its size and "LYRICS200", Lyrics3 v1 ("LYRICSBEGIN" to
// "LYRICSEND", at most 5,100 bytes of text) and ID3v2.4 by its footer ("3DI").
// They come in any order (ID3v1, when there, last); each is taken only when
// its start is where its own size puts it.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "read/stream_params.h"

namespace orvane::audio_core {
namespace {

constexpr std::uint64_t kId3v1Bytes = 128;
constexpr std::uint64_t kApeFooterBytes = 32;
constexpr std::uint32_t kApeHasHeader = 1u << 31;
constexpr std::string_view kLyricsBegin = "LYRICSBEGIN";
constexpr std::uint64_t kLyrics2FooterBytes = 6 + 9;  // size digits, "LYRICS200"
constexpr std::uint64_t kLyrics1MostBytes = 11 + 5100 + 9;
constexpr std::uint64_t kId3v2FooterBytes = 10;
constexpr int kMostTags = 8;

Result<bool, std::error_code> holds_at(const FileSource& file, std::uint64_t at, std::string_view tag) {
  std::uint8_t b[16];
  if (tag.size() > sizeof b) return false;
  auto got = file.read_into(at, b, tag.size());
  ORVANE_TRY(got);
  return *got == tag.size() && bytes::has_tag(bytes::Bytes(b, *got), 0, tag);
}

// Where the tag that ends at `end` starts; `end` itself when none does.
Result<std::uint64_t, std::error_code> tag_before(const FileSource& file, std::uint64_t end, bool id3v1_allowed) {
  if (id3v1_allowed && end >= kId3v1Bytes) {
    auto v1 = holds_at(file, end - kId3v1Bytes, "TAG");
    ORVANE_TRY(v1);
    if (*v1) return end - kId3v1Bytes;
  }
  std::uint8_t footer[kApeFooterBytes] = {};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end, sizeof footer));
  auto got = file.read_into(end - want, footer + sizeof footer - want, want);
  ORVANE_TRY(got);
  if (*got < want) return end;
  const bytes::Bytes f(footer, sizeof footer);
  // APEv2: the size counts the items and the footer; a header adds 32.
  if (want == kApeFooterBytes && bytes::has_tag(f, 0, "APETAGEX")) {
    const std::uint64_t size = std::uint64_t{bytes::le32(f, 12)} + ((bytes::le32(f, 20) & kApeHasHeader) ? 32 : 0);
    if (size >= kApeFooterBytes && size <= end) return end - size;
  }
  // Lyrics3 v2: six digits give the bytes from "LYRICSBEGIN" to them.
  if (want >= kLyrics2FooterBytes && bytes::has_tag(f, sizeof footer - 9, "LYRICS200")) {
    const auto digits = bytes::as_text(f.subspan(sizeof footer - kLyrics2FooterBytes, 6));
    std::uint64_t size = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error == std::errc() && last == digits.data() + digits.size() && size + kLyrics2FooterBytes <= end) {
      const std::uint64_t start = end - kLyrics2FooterBytes - size;
      auto begins = holds_at(file, start, kLyricsBegin);
      ORVANE_TRY(begins);
      if (*begins) return start;
    }
  }
  // Lyrics3 v1: no size; its start is searched for in the most it can take.
  if (want >= 9 && bytes::has_tag(f, sizeof footer - 9, "LYRICSEND")) {
    const std::uint64_t from = end > kLyrics1MostBytes ? end - kLyrics1MostBytes : 0;
    auto text = file.read_at(from, static_cast<std::size_t>(end - from));
    ORVANE_TRY(text);
    const std::size_t at = bytes::as_text(*text).rfind(kLyricsBegin);
    if (at != std::string_view::npos) return from + at;
  }
  // ID3v2.4 with its footer: header, frames, footer.
  if (want >= kId3v2FooterBytes && bytes::has_tag(f, sizeof footer - kId3v2FooterBytes, "3DI")) {
    const std::size_t at = sizeof footer - kId3v2FooterBytes;
    const std::uint64_t size = 2 * kId3v2FooterBytes + bytes::syncsafe32(f, at + 6);
    if (size <= end) {
      auto begins = holds_at(file, end - size, "ID3");
      ORVANE_TRY(begins);
      if (*begins) return end - size;
    }
  }
  return end;
}

}  // namespace

Result<std::uint64_t, std::error_code> end_before_trailing_tags(const FileSource& file) {
  std::uint64_t end = file.size();
  for (int n = 0; n < kMostTags; ++n) {
    auto start = tag_before(file, end, n == 0);
    ORVANE_TRY(start);
    if (*start == end) break;
    end = *start;
  }
  return end;
}

}  // namespace orvane::audio_core
