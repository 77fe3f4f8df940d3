// iTunes-style MP4 tags: `moov`/`udta`/`meta`/`ilst`, one item atom per tag,
// each holding `data` atoms (type, locale, then the payload from byte 16).
#include "read/mp4_atoms.h"
#include "read/tag_readers.h"
#include "read/text_decode.h"

namespace orvane::audio_core {
namespace {

// Text of the first usable `data` child: type 1 strict UTF-8, type 2 UTF-16BE.
std::optional<std::string> item_text(bytes::Bytes item_payload) {
  std::optional<std::string> text;
  mp4::for_each_atom(item_payload, [&](const mp4::Atom& child) {
    // Returning true moves on to the next child and false ends the walk. A `data` atom of exactly
    // 16 bytes passes this check, has an empty payload and is skipped below as empty text.
    if (child.type != "data" || child.whole.size() <= 15) return true;
    const std::uint32_t type = bytes::be32(child.whole, 8);
    const bytes::Bytes payload = child.whole.subspan(16);
    std::string decoded;
    if (type == 1) {
      if (!is_valid_utf8_text(bytes::as_text(payload))) return true;
      decoded = std::string(bytes::as_text(payload));
    } else if (type == 2) {
      decoded = decode_utf16_text(payload, true);
    } else {
      return true;
    }
    // Trimming comes before the emptiness test, so a child holding only blanks does not hide a
    // usable one after it.
    decoded = trimmed(decoded);
    if (decoded.empty()) return true;
    text = std::move(decoded);
    return false;
  });
  return text;
}

using Field = std::optional<std::string> AudioMetadata::*;

// With `first_wins` a field that already has a value is kept; otherwise a later item of the same
// type replaces it.
struct TextItem {
  std::string_view type;
  Field field;
  bool first_wins;
};

const TextItem kTextItems[] = {
    {"\xA9nam", &AudioMetadata::title, false},
    {"\xA9"
     "ART",
     &AudioMetadata::artist, false},
    {"\xA9"
     "alb",
     &AudioMetadata::album, false},
    {"\xA9"
     "cmt",
     &AudioMetadata::comment, false},
    {"\xA9"
     "day",
     &AudioMetadata::creation_date, false},
    {"\xA9"
     "gen",
     &AudioMetadata::genre, true},
    {"gnre", &AudioMetadata::genre, true},
    {"\xA9"
     "wrt",
     &AudioMetadata::composer, false},
    {"\xA9"
     "too",
     &AudioMetadata::software, false},
    {"\xA9"
     "enc",
     &AudioMetadata::encoded_by, false},
    {"\xA9"
     "grp",
     &AudioMetadata::grouping, false},
    {"\xA9"
     "lyr",
     &AudioMetadata::lyrics, false},
    {"aART", &AudioMetadata::album_artist, false},
    {"cprt", &AudioMetadata::copyright, true},
    {"\xA9"
     "cpy",
     &AudioMetadata::copyright, true},
};

// Returns true only when a field was written. An item that cannot be read leaves an earlier value
// untouched.
bool store_item(AudioMetadata& m, const mp4::Atom& item) {
  for (const TextItem& t : kTextItems) {
    if (item.type != t.type) continue;
    if (t.first_wins && m.*(t.field)) return false;
    auto text = item_text(item.payload);
    if (!text) return false;
    m.*(t.field) = std::move(text);
    return true;
  }
  if (item.type == "trkn" || item.type == "disk") {
    // Number and total are replaced together: a later item without a total clears the total an
    // earlier one gave.
    auto pair = read_mp4_number_pair(item.payload);
    if (!pair) return false;
    const bool track = item.type == "trkn";
    (track ? m.track_number : m.disc_number) = pair->first;
    (track ? m.track_total : m.disc_total) = pair->second;
    return true;
  }
  if (item.type == "tmpo") {
    auto bpm = read_mp4_u16(item.payload);
    if (!bpm) return false;
    m.bpm = static_cast<float>(*bpm);
    return true;
  }
  // A zero byte is stored as false, so "not a compilation" stays distinct from a missing flag.
  if (item.type == "cpil") {
    std::optional<bool> flag;
    mp4::for_each_atom(item.payload, [&](const mp4::Atom& child) {
      if (child.type != "data" || child.whole.size() <= 16) return true;
      flag = child.whole[16] != 0;
      return false;
    });
    if (!flag) return false;
    m.compilation = flag;
    return true;
  }
  return false;
}

}  // namespace

// The number is at byte 18 of the `data` atom and the total at byte 20, both big-endian: payload
// bytes 00 00 00 03 00 0C 00 00 give 3 of 12. A total of 0 is returned as none; a number of 0
// skips the child, even if it has a total.
std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> read_mp4_number_pair(
    bytes::Bytes item_payload) {
  std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> pair;
  mp4::for_each_atom(item_payload, [&](const mp4::Atom& child) {
    if (child.type != "data" || child.whole.size() < 24) return true;
    const std::uint16_t number = bytes::be16(child.whole, 18);
    if (number == 0) return true;
    const std::uint16_t total = bytes::be16(child.whole, 20);
    pair = std::make_pair(std::uint32_t{number},
                          total ? std::optional<std::uint32_t>(total) : std::nullopt);
    return false;
  });
  return pair;
}

// Zero counts as no value, so the search goes on to the next `data` child.
std::optional<std::uint16_t> read_mp4_u16(bytes::Bytes item_payload) {
  std::optional<std::uint16_t> value;
  mp4::for_each_atom(item_payload, [&](const mp4::Atom& child) {
    if (child.type != "data" || child.whole.size() < 18) return true;
    const std::uint16_t v = bytes::be16(child.whole, 16);
    if (v == 0) return true;
    value = v;
    return false;
  });
  return value;
}

// Gives nothing, not an empty `AudioMetadata`, when no item could be stored.
std::optional<AudioMetadata> read_mp4_tags(bytes::Bytes data) {
  auto moov = mp4::find_atom(data, "moov");
  if (!moov) return std::nullopt;
  auto udta = mp4::find_atom(moov->payload, "udta");
  if (!udta) return std::nullopt;
  auto meta = mp4::find_atom(udta->payload, "meta");
  if (!meta || meta->whole.size() < 12) return std::nullopt;
  auto ilst = mp4::find_atom(mp4::meta_children(*meta), "ilst");
  if (!ilst || ilst->whole.size() <= 15) return std::nullopt;
  AudioMetadata m;
  bool stored = false;
  mp4::for_each_atom(ilst->payload, [&](const mp4::Atom& item) {
    // `|=` still calls `store_item` after the first success, which a short-circuiting `||` would
    // not.
    stored |= store_item(m, item);
    return true;
  });
  if (!stored) return std::nullopt;
  return m;
}

}  // namespace orvane::audio_core
