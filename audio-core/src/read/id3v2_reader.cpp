// ID3v2 tags (versions 2.3 and 2.4): a 10-byte header ("ID3", version,
// revision, flags, 28-bit syncsafe size) and frames of a 4-byte id, a size
// (syncsafe in 2.4, plain big-endian before), 2 flag bytes and the data. Header
// and frame flags are not interpreted; 2.2's 3-character ids are not read.
#include <algorithm>
#include <charconv>

#include "base/unicode.h"
#include "read/tag_readers.h"
#include "read/text_decode.h"

namespace orvane::audio_core {
namespace {

// Indexed by the number inside a TCON value, so the order is part of the data. parse_id3_genre
// compares with 40 before it indexes; keep the two in step.
constexpr const char* kGenres[40] = {
    "Blues",      "Classic Rock", "Country",     "Dance",        "Disco",       "Funk",
    "Grunge",     "Hip-Hop",      "Jazz",        "Metal",        "New Age",     "Oldies",
    "Other",      "Pop",          "R&B",         "Rap",          "Reggae",      "Rock",
    "Techno",     "Industrial",   "Alternative", "Ska",          "Death Metal", "Pranks",
    "Soundtrack", "Euro-Techno",  "Ambient",     "Trip-Hop",     "Vocal",       "Jazz+Funk",
    "Fusion",     "Trance",       "Classical",   "Instrumental", "Acid",        "House",
    "Game",       "Sound Clip",   "Gospel",      "Noise"};

// Allows one leading plus after trimming. The whole text must be digits that fit 32 bits: "+12"
// gives 12, while "12a", "-1", an empty text and "4294967296" give nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  text = trim_text(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> non_empty(std::string text) {
  std::string t = trimmed(text);
  if (t.empty()) return std::nullopt;
  return t;
}

struct DescribedText {
  std::string description;
  std::optional<std::string> text;
};

// COMM and USLT: encoding, language, a terminated descriptor, then the text.
std::optional<DescribedText> decode_described_text(bytes::Bytes data) {
  // One encoding byte and three language bytes come first, so four bytes or fewer leave no
  // content. The language is skipped.
  if (data.size() <= 4) return std::nullopt;
  const std::uint8_t encoding = data[0];
  bytes::Bytes rest = data.subspan(4);
  switch (encoding) {
    case 0:
    case 3: {
      std::size_t zero = 0;
      while (zero < rest.size() && rest[zero] != 0) ++zero;
      // Without the terminator, descriptor and text can't be told apart and the frame is refused;
      // the UTF-16 branch below takes such data as text instead.
      if (zero == rest.size()) return std::nullopt;
      const bytes::Bytes description = rest.first(zero);
      const bytes::Bytes text = rest.subspan(zero + 1);
      if (encoding == 0) {
        return DescribedText{decode_id3_latin_text(description),
                             non_empty(decode_id3_latin_text(text))};
      }
      const bytes::Bytes cut = text.first(
          static_cast<std::size_t>(std::find(text.begin(), text.end(), 0) - text.begin()));
      return DescribedText{utf8_lossy(bytes::as_text(description)),
                           non_empty(utf8_lossy(bytes::as_text(cut)))};
    }
    case 1:
    case 2: {
      // Encoding 2 starts as big-endian; encoding 1 takes its order from the byte order mark and
      // falls back to little-endian without one. `pos` steps over the mark so that it stays out of
      // the description.
      bool big_endian = encoding == 2;
      std::size_t pos = 0;
      if (encoding == 1 && rest.size() >= 2) {
        if (rest[0] == 0xFE && rest[1] == 0xFF)
          big_endian = true, pos = 2;
        else if (rest[0] == 0xFF && rest[1] == 0xFE)
          pos = 2;
      }
      // Steps two bytes at a time because a single zero byte can be half of an ordinary character:
      // 41 00 is "A" in little-endian. It takes a zero pair on a character boundary to end the
      // descriptor.
      std::size_t end = pos;
      while (end + 1 < rest.size() && (rest[end] != 0 || rest[end + 1] != 0)) end += 2;
      // No terminator before the data ends: what follows the mark is taken as text with an empty
      // description, which makes a COMM frame a plain comment.
      if (end + 1 >= rest.size())
        return DescribedText{{}, non_empty(decode_utf16_text(rest.subspan(pos), big_endian))};
      const std::string description =
          decode_utf16_text(rest.subspan(pos, end - pos), big_endian);
      bytes::Bytes text = rest.subspan(end + 2);
      // The text may carry a mark of its own, which overrides the descriptor's order; without one
      // that order carries over.
      if (text.size() >= 2 &&
          ((text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF))) {
        big_endian = text[0] == 0xFE;
        text = text.subspan(2);
      }
      return DescribedText{description, non_empty(decode_utf16_text(text, big_endian))};
    }
    default:
      return std::nullopt;
  }
}

// Comments that players store for themselves (gapless and loudness data, CD
// database ids), never a description of the sound.
bool is_machine_comment(std::string_view description) {
  return description.starts_with("iTun") || description.find("CDDB") != std::string_view::npos;
}

// What the frames of one tag offer for the comment and the date; decided once
// the whole tag is read, since neither is simply the first or the last frame.
struct PendingFields {
  std::optional<std::string> plain_comment;  // empty description
  std::optional<std::string> other_comment;  // first with a human description
  std::optional<std::string> recorded;       // TDRC
  std::optional<std::string> year;           // TYER
  std::optional<std::string> day_month;      // TDAT, "DDMM"
};

// Returns true when a field of `m` was set. Comment and date frames go to `pending` and return
// false even when kept, since read_id3v2_tag marks the tag as stored once it has picked among
// them.
bool store_frame(AudioMetadata& m, std::string_view id, bytes::Bytes data,
                 PendingFields& pending) {
  // A later frame with the same id overwrites the field, but one that does not decode leaves the
  // earlier value.
  auto text_field = [&](std::optional<std::string>& field) {
    auto text = decode_id3_text_frame(data);
    if (!text) return false;
    field = std::move(text);
    return true;
  };
  if (id == "TIT2") return text_field(m.title);
  if (id == "TPE1") return text_field(m.artist);
  if (id == "TALB") return text_field(m.album);
  if (id == "TCOP") return text_field(m.copyright);
  if (id == "TSSE") return text_field(m.software);
  if (id == "TPE2") return text_field(m.album_artist);
  if (id == "TCOM") return text_field(m.composer);
  if (id == "TEXT") return text_field(m.lyricist);
  if (id == "TPE3") return text_field(m.conductor);
  if (id == "TENC") return text_field(m.encoded_by);
  if (id == "TPUB") return text_field(m.publisher);
  if (id == "TSRC") return text_field(m.isrc);
  if (id == "TLAN") return text_field(m.language);
  if (id == "TKEY") return text_field(m.initial_key);
  if (id == "TMOO") return text_field(m.mood);
  if (id == "TIT1") return text_field(m.grouping);
  if (id == "USLT") {
    auto described = decode_described_text(data);
    if (!described || !described->text) return false;
    m.lyrics = std::move(described->text);
    return true;
  }
  if (id == "COMM") {
    auto described = decode_described_text(data);
    if (!described || !described->text) return false;
    if (described->description.empty()) {
      if (!pending.plain_comment) pending.plain_comment = std::move(described->text);
    } else if (!is_machine_comment(described->description) && !pending.other_comment) {
      pending.other_comment = std::move(described->text);
    }
    return false;
  }
  if (id == "TDRC" || id == "TDAT" || id == "TYER") {
    auto text = decode_id3_text_frame(data);
    if (!text) return false;
    auto& slot = id == "TDRC" ? pending.recorded : id == "TYER" ? pending.year : pending.day_month;
    // The first frame of each date id is kept, unlike the text fields above, where the last one
    // wins.
    if (!slot) slot = std::move(text);
    return false;
  }
  auto text = decode_id3_text_frame(data);
  if (!text) return false;
  if (id == "TCON") {
    m.genre = parse_id3_genre(*text);
    return true;
  }
  if (id == "TRCK" || id == "TPOS") {
    // "3/12" sets number 3 and total 12. A later "4" in the same kind of frame sets the number to
    // 4 and clears the total, since both are assigned.
    auto pair = parse_number_pair(*text);
    if (!pair) return false;
    (id == "TRCK" ? m.track_number : m.disc_number) = pair->first;
    (id == "TRCK" ? m.track_total : m.disc_total) = pair->second;
    return true;
  }
  if (id == "TBPM") {
    auto bpm = parse_decimal_number(*text);
    if (!bpm) return false;
    m.bpm = bpm;
    return true;
  }
  if (id == "TCMP") {
    m.compilation = *text == "1" || to_lower(*text) == "true";
    return true;
  }
  return false;
}

// TDRC (2.4) as written; else the 2.3 year with its TDAT day and month, year
// first ("2019-03-28"), whatever order the frames came in.
std::optional<std::string> creation_date(const PendingFields& p) {
  if (p.recorded) return p.recorded;
  if (!p.year) return std::nullopt;
  const std::string_view dm = p.day_month ? std::string_view(*p.day_month) : std::string_view();
  // TDAT counts when it is exactly four digits: "2803" with year "2019" gives "2019-03-28", while
  // "283" leaves the bare year. The digits are not checked as a real date.
  const bool digits = dm.size() == 4 && std::all_of(dm.begin(), dm.end(), [](char c) {
                        return c >= '0' && c <= '9';
                      });
  if (!digits) return p.year;
  return *p.year + "-" + std::string(dm.substr(2, 2)) + "-" + std::string(dm.substr(0, 2));
}

}  // namespace

// The first byte names the encoding, the rest is the value. Empty data, an unknown encoding byte
// or text that is blank after trimming gives nothing, so a result is never an empty string.
std::optional<std::string> decode_id3_text_frame(bytes::Bytes data) {
  if (data.empty()) return std::nullopt;
  const bytes::Bytes text = data.subspan(1);
  std::string decoded;
  switch (data[0]) {
    case 0:
      decoded = decode_id3_latin_text(text);
      break;
    case 1:
      if (text.size() < 2) return std::nullopt;
      if (text[0] == 0xFF && text[1] == 0xFE)
        decoded = decode_utf16_text(text.subspan(2), false);
      else if (text[0] == 0xFE && text[1] == 0xFF)
        decoded = decode_utf16_text(text.subspan(2), true);
      else
        decoded = decode_utf16_text(text, false);
      break;
    case 2:
      decoded = decode_utf16_text(text, true);
      break;
    case 3: {
      const auto zero = std::find(text.begin(), text.end(), 0);
      decoded =
          utf8_lossy(bytes::as_text(text.first(static_cast<std::size_t>(zero - text.begin()))));
      break;
    }
    default:
      return std::nullopt;
  }
  return non_empty(std::move(decoded));
}

// "(17)" gives "Rock" and "(17)Indie" gives "Indie", as text after the bracket wins over the
// number. "(50)", beyond the table, and "(RX)", not a number, come back as they stand, and so does
// a bare "17".
std::string parse_id3_genre(std::string_view value) {
  value = trim_text(value);
  const std::size_t close = value.find(')');
  if (!value.empty() && value.front() == '(' && close != std::string_view::npos) {
    auto number = parse_u32(value.substr(1, close - 1));
    const std::string_view after = trim_text(value.substr(close + 1));
    if (number && *number <= 255) {
      if (!after.empty()) return std::string(after);
      if (*number < 40) return kGenres[*number];
    }
  }
  return std::string(value);
}

// "3/12" gives 3 and 12; "3" and "3/" give 3 without a total. The number must parse, so "/12"
// gives nothing, but a bad total is merely dropped.
std::optional<std::pair<std::uint32_t, std::optional<std::uint32_t>>> parse_number_pair(
    std::string_view text) {
  text = trim_text(text);
  if (text.empty()) return std::nullopt;
  const std::size_t slash = text.find('/');
  auto number = parse_u32(text.substr(0, slash));
  if (!number) return std::nullopt;
  std::optional<std::uint32_t> total;
  if (slash != std::string_view::npos) total = parse_u32(text.substr(slash + 1));
  return std::make_pair(*number, total);
}

// Walks the frames through store_frame, then settles comment and date from what was set aside. A
// tag that yields no field, such as one of pictures alone, gives the same result as no tag.
std::optional<AudioMetadata> read_id3v2_tag(bytes::Bytes data) {
  if (data.size() < 10 || !bytes::has_tag(data, 0, "ID3")) return std::nullopt;
  const std::size_t tag_size = std::size_t{bytes::syncsafe32(data, 6)} + 10;
  if (data.size() < tag_size) return std::nullopt;
  if (tag_size < 20) return std::nullopt;
  const std::uint8_t major = data[3];
  AudioMetadata m;
  bool stored = false;
  PendingFields pending;
  std::size_t pos = 10;
  while (pos + 10 <= tag_size) {
    if (data[pos] == 0) break;
    const std::string_view id = bytes::as_text(data.subspan(pos, 4));
    // Syncsafe bytes carry seven bits each: 00 00 02 01 is 257 in version 2.4 and 513 in 2.3, so
    // the wrong reading would miss the next frame's start.
    const std::uint32_t size =
        major == 4 ? bytes::syncsafe32(data, pos + 4) : bytes::be32(data, pos + 4);
    // `pos + 10` lies within the buffer here, so the subtraction can't wrap, and the check keeps
    // the frame's subspan inside it. A bad size ends the walk but keeps what was already stored.
    if (size == 0 || size > data.size() - pos - 10) break;
    stored |= store_frame(m, id, data.subspan(pos + 10, size), pending);
    pos += 10 + size;
  }
  if (auto comment = pending.plain_comment ? pending.plain_comment : pending.other_comment) {
    m.comment = std::move(comment);
    stored = true;
  }
  if (auto date = creation_date(pending)) {
    m.creation_date = std::move(date);
    stored = true;
  }
  if (!stored) return std::nullopt;
  return m;
}

}  // namespace orvane::audio_core
