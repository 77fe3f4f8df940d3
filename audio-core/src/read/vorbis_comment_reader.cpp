// Vorbis comments (FLAC and Ogg Vorbis): little-endian 32-bit vendor length,
// vendor text, comment count, then per comment a length and UTF-8 "KEY=value".
#include <algorithm>
#include <charconv>
#include <map>

#include "base/unicode.h"
#include "read/tag_readers.h"
#include "read/text_decode.h"

namespace orvane::audio_core {
namespace {

// Takes decimal digits after at most one plus sign, which from_chars itself refuses. A minus sign,
// trailing characters, a value too large for T and empty text give nothing: "+12" is 12, "12a" is
// nothing.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  T value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Stores one comment; true when a field changed.
bool store(AudioMetadata& m, const std::string& key, const std::string& value,
           VorbisCommentCollector::LoopTags& loop) {
  using Field = std::optional<std::string> AudioMetadata::*;
  // Keys whose first occurrence wins.
  static const std::map<std::string, Field, std::less<>> kFirstWins = {
      {"COMMENT", &AudioMetadata::comment},
      {"DATE", &AudioMetadata::creation_date},
      {"YEAR", &AudioMetadata::creation_date},
      {"ENCODER", &AudioMetadata::software},
      {"ENCODED-BY", &AudioMetadata::software}};
  // Here a later comment overwrites an earlier one, also across keys that share a field: the last
  // of ALBUMARTIST and ALBUM ARTIST stays.
  static const std::map<std::string, Field, std::less<>> kText = {
      {"TITLE", &AudioMetadata::title},
      {"ARTIST", &AudioMetadata::artist},
      {"ALBUM", &AudioMetadata::album},
      {"COPYRIGHT", &AudioMetadata::copyright},
      {"GENRE", &AudioMetadata::genre},
      {"ALBUMARTIST", &AudioMetadata::album_artist},
      {"ALBUM ARTIST", &AudioMetadata::album_artist},
      {"COMPOSER", &AudioMetadata::composer},
      {"LYRICIST", &AudioMetadata::lyricist},
      {"PERFORMER", &AudioMetadata::performer},
      {"CONDUCTOR", &AudioMetadata::conductor},
      {"ARRANGER", &AudioMetadata::arranger},
      {"PRODUCER", &AudioMetadata::producer},
      {"ENGINEER", &AudioMetadata::engineer},
      {"PUBLISHER", &AudioMetadata::publisher},
      {"LABEL", &AudioMetadata::label},
      {"ISRC", &AudioMetadata::isrc},
      {"LANGUAGE", &AudioMetadata::language},
      {"LICENSE", &AudioMetadata::license},
      {"KEY", &AudioMetadata::initial_key},
      {"INITIALKEY", &AudioMetadata::initial_key},
      {"MOOD", &AudioMetadata::mood},
      {"GROUPING", &AudioMetadata::grouping},
      {"CONTENTGROUP", &AudioMetadata::grouping},
      {"DESCRIPTION", &AudioMetadata::description},
      {"LYRICS", &AudioMetadata::lyrics},
      {"UNSYNCEDLYRICS", &AudioMetadata::lyrics},
      {"ORGANIZATION", &AudioMetadata::organization},
      {"LOCATION", &AudioMetadata::location},
      {"CONTACT", &AudioMetadata::contact}};

  if (auto it = kFirstWins.find(key); it != kFirstWins.end()) {
    // DATE and YEAR share one field, so whichever comes first holds. Returning false loses
    // nothing, as the comment that filled the field already returned true.
    if (m.*(it->second)) return false;
    m.*(it->second) = value;
    return true;
  }
  if (auto it = kText.find(key); it != kText.end()) {
    m.*(it->second) = value;
    return true;
  }
  if (key == "BPM" || key == "TEMPO") {
    auto bpm = parse_decimal_number(value);
    if (!bpm) return false;
    m.bpm = bpm;
    return true;
  }
  if (key == "TRACKNUMBER" || key == "DISCNUMBER") {
    auto pair = parse_number_pair(value);
    if (!pair) return false;
    const bool track = key == "TRACKNUMBER";
    (track ? m.track_number : m.disc_number) = pair->first;
    // Only a total that is present is stored, so "3" after TRACKTOTAL=12 leaves the 12 in place.
    if (pair->second) (track ? m.track_total : m.disc_total) = pair->second;
    return true;
  }
  if (key == "TRACKTOTAL" || key == "TOTALTRACKS" || key == "DISCTOTAL" || key == "TOTALDISCS") {
    auto total = parse_unsigned<std::uint32_t>(value);
    if (!total) return false;
    (key == "TRACKTOTAL" || key == "TOTALTRACKS" ? m.track_total : m.disc_total) = total;
    return true;
  }
  if (key == "COMPILATION") {
    // Any value other than these two is stored as false and still counts as a field.
    m.compilation = value == "1" || to_lower(value) == "true";
    return true;
  }
  // Loop tags only fill `loop` and then reach the final return false. Whether they make a field is
  // decided in finish(), so LOOPSTART alone yields no record.
  if (key == "LOOPSTART" || key == "LOOPEND" || key == "LOOPLENGTH") {
    auto v = parse_unsigned<std::uint64_t>(value);
    if (!v) return false;
    (key == "LOOPSTART" ? loop.start : key == "LOOPEND" ? loop.end : loop.length) = v;
  }
  return false;
}

}  // namespace

void VorbisCommentCollector::add(std::string_view comment) {
  // The first '=' ends the key, so the value may hold more of them. Invalid UTF-8 in key or value
  // drops the whole comment.
  const std::size_t eq = comment.find('=');
  if (eq == std::string_view::npos || !is_valid_utf8_text(comment)) return;
  // Keys are matched upper-cased the Unicode way ("tıtle" is TITLE); plain
  // ASCII keys, nearly all of them, the same without the library call.
  const std::string_view raw_key = comment.substr(0, eq);
  std::string key;
  if (std::all_of(raw_key.begin(), raw_key.end(), [](char c) { return (c & 0x80) == 0; })) {
    key.assign(raw_key);
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  } else {
    key = to_upper(raw_key);
  }
  const std::string value = trimmed(comment.substr(eq + 1));
  // The bounds are byte lengths of the upper-cased key and match the keys in store(): BPM and KEY
  // have 3, UNSYNCEDLYRICS has 14. A longer new key is dropped here unless the bound grows with
  // it.
  if (value.empty() || key.size() < 3 || key.size() > 14) return;
  stored_ |= store(record_, key, value, loop_);
}

std::optional<AudioMetadata> VorbisCommentCollector::finish() {
  if (loop_.start) {
    std::optional<std::uint64_t> end = loop_.end;
    // An explicit end takes precedence over a length. Start 1000 and length 500 give end 1500; a
    // sum that wraps becomes 0, which the start < end test then turns away.
    if (!end && loop_.length) {
      end = *loop_.start + *loop_.length < *loop_.start ? 0 : *loop_.start + *loop_.length;
    }
    if (end && *loop_.start < *end) {
      record_.loops.push_back({LoopType::Forward, *loop_.start, *end, 0});
      stored_ = true;
    }
  }
  if (!stored_) return std::nullopt;
  // Moves the record out, so call finish() once, after the last add().
  return std::move(record_);
}

std::optional<AudioMetadata> read_vorbis_comments(bytes::Bytes data) {
  if (data.size() < 8) return std::nullopt;
  const std::uint32_t vendor = bytes::le32(data, 0);
  // Subtracting on the right keeps a huge vendor length from wrapping, and passing leaves the 4
  // count bytes in range: with 20 bytes of data, vendor is at most 12 and the count is read from
  // offset 16.
  if (vendor > data.size() - 8) return std::nullopt;
  std::size_t pos = 4 + std::size_t{vendor};
  const std::uint32_t count = bytes::le32(data, pos);
  pos += 4;
  VorbisCommentCollector collector;
  for (std::uint32_t i = 0; i < std::min(count, kMaxVorbisComments); ++i) {
    // pos never exceeds data.size(), so the subtractions can't wrap. The declared count may be
    // more than the data holds; running out ends the loop and keeps the comments already added.
    if (data.size() - pos < 4) break;
    const std::uint32_t length = bytes::le32(data, pos);
    pos += 4;
    if (length > data.size() - pos) break;
    collector.add(bytes::as_text(data.subspan(pos, length)));
    pos += length;
  }
  return collector.finish();
}

}  // namespace orvane::audio_core
