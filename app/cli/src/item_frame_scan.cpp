// The list-frame scan: a small strict JSON reader that gives up rather than guess.
#include "item_frame_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/strict_json.h"

namespace orvane::cli {
namespace {

constexpr int kMaxDepth = 64;

class Scanner {
 public:
  // `canonical`: only text that the general writer would write again byte
  // for byte passes (no \/ escape, no -0, numbers as they print).
  explicit Scanner(std::string_view text, bool canonical = false)
      : p_(text.data()), end_(text.data() + text.size()), canonical_(canonical) {}

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  bool at(char c) const { return p_ < end_ && *p_ == c; }
  bool done() const { return p_ == end_; }
  const char* position() const { return p_; }

  // 0 or a digit string without a leading zero that fits in 64 bits.
  bool unsigned_integer(std::uint64_t& out) {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const auto n = static_cast<std::size_t>(p_ - start);
    if (n == 0 || n > 20 || (n > 1 && *start == '0')) return false;
    if (n == 20 && std::string_view(start, n) > "18446744073709551615") return false;
    out = 0;
    for (const char* d = start; d < p_; ++d) out = out * 10 + static_cast<std::uint64_t>(*d - '0');
    return true;
  }

  // A string; its text decoded onto the end of `out` when given. Gives up on
  // \u escapes, control characters and bytes that are not well-formed UTF-8.
  bool string(std::string* out) {
    if (!at('"')) return false;
    ++p_;
    const char* run = p_;
    while (p_ < end_) {
      // Plain ASCII, the bulk of every path and name, skipped eight bytes at a go.
      while (end_ - p_ >= 8 && plain_ascii8(p_)) p_ += 8;
      while (p_ < end_ && is_plain(static_cast<unsigned char>(*p_))) ++p_;
      if (p_ == end_) break;
      const auto b = static_cast<unsigned char>(*p_);
      if (b == '"') {
        if (out) out->append(run, p_);
        ++p_;
        return true;
      }
      if (b == '\\') {
        if (out) out->append(run, p_);
        if (end_ - p_ < 2) return false;
        char decoded = 0;
        switch (p_[1]) {
          case '"': decoded = '"'; break;
          case '\\': decoded = '\\'; break;
          case '/':
            if (canonical_) return false;
            decoded = '/';
            break;
          case 'b': decoded = '\b'; break;
          case 'f': decoded = '\f'; break;
          case 'n': decoded = '\n'; break;
          case 'r': decoded = '\r'; break;
          case 't': decoded = '\t'; break;
          default: return false;
        }
        if (out) *out += decoded;
        p_ += 2;
        run = p_;
        continue;
      }
      if (b < 0x20) return false;
      if (b < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    return false;
  }

  // A key without escapes, as raw bytes.
  bool plain_key(std::string_view& key) {
    if (!at('"')) return false;
    const char* start = p_ + 1;
    if (!string(nullptr)) return false;
    key = std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
    return key.find('\\') == std::string_view::npos;
  }

  bool value(int depth) {
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '{': return object(depth + 1, {}, nullptr);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number();
    }
  }

  // An object whose keys rise strictly (so none is repeated): `member(key)`
  // reads each member's value, the cursor just past its colon; false from it,
  // or an object out of form, ends the scan with false.
  template <class Member>
  bool members(Member&& member) {
    if (!at('{')) return false;
    ++p_;
    if (at('}')) {
      ++p_;
      return true;
    }
    std::string_view last;
    bool first = true;
    while (true) {
      std::string_view key;
      if (!plain_key(key)) return false;
      if (!first && !(last < key)) return false;
      first = false;
      last = key;
      if (!at(':')) return false;
      ++p_;
      if (!member(key)) return false;
      if (at('}')) {
        ++p_;
        return true;
      }
      if (!at(',')) return false;
      ++p_;
    }
  }

  // An object (see members); the member `wanted`, when given and found, is
  // read onto the end of `found`'s texts (not present for null).
  bool object(int depth, std::string_view wanted, ScannedItems* found) {
    if (depth > kMaxDepth) return false;
    return members([&](std::string_view key) {
      if (!found || key != wanted) return value(depth);
      if (literal("null")) {
        found->present.back() = false;
        return true;
      }
      if (!string(&found->texts)) return false;  // not a string: the general reader prints it
      found->present.back() = true;
      return true;
    });
  }

  // An array: `element()` reads each element at the cursor; false from it,
  // or an array out of form, ends the scan with false.
  template <class Element>
  bool elements(Element&& element) {
    if (!at('[')) return false;
    ++p_;
    if (at(']')) {
      ++p_;
      return true;
    }
    while (true) {
      if (!element()) return false;
      if (at(']')) {
        ++p_;
        return true;
      }
      if (!at(',')) return false;
      ++p_;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    return elements([&] { return value(depth); });
  }

  // A piped item line: an object whose string members named in `keys` are
  // read into `values` (one a key); false at a member "end" or "error", which
  // the general reader handles.
  bool piped_item(const std::vector<std::string>& keys, std::vector<std::optional<std::string>>& values) {
    return members([&](std::string_view key) {
      if (key == "end" || key == "error") return false;
      const auto wanted = std::find(keys.begin(), keys.end(), key);
      if (wanted == keys.end() || !at('"')) return value(2);
      auto& text = values[static_cast<std::size_t>(wanted - keys.begin())];
      text.emplace();
      return string(&*text);
    });
  }

  // The items of the frame's array, each an object copied whole onto
  // `out`'s texts.
  bool whole_items(ScannedItems& out) {
    return elements([&] {
      const char* start = p_;
      if (!object(2, {}, nullptr)) return false;
      out.texts.append(start, p_);
      out.present.push_back(true);
      out.ends.push_back(out.texts.size());
      return true;
    });
  }

  // One item's members, each a cell (see ItemMember); `room` holds the
  // decoded texts and has room for them all, so the views stay valid.
  bool item_members(std::vector<ItemMember>& out, std::string& room) {
    return members([&](std::string_view key) {
      const char* start = p_;
      if (at('"')) {
        const std::size_t from = room.size();
        if (!string(&room)) return false;
        out.push_back({key, std::string_view(room).substr(from), ItemMember::Kind::Text});
      } else if (literal("null")) {
        out.push_back({key, {}, ItemMember::Kind::Null});
      } else {
        if (!value(1)) return false;
        out.push_back({key, std::string_view(start, static_cast<std::size_t>(p_ - start)), ItemMember::Kind::Json});
      }
      return true;
    });
  }

  // A single reply's value at the cursor (its members noted when it is an
  // object), then the frame's closing brace.
  bool reply_result(ScannedReply& out) {
    const char* start = p_;
    if (at('{')) {
      out.object = true;
      const bool read = members([&](std::string_view key) {
        const char* value_start = p_;
        if (!value(2)) return false;
        out.members.emplace_back(key, std::string_view(value_start, static_cast<std::size_t>(p_ - value_start)));
        return true;
      });
      if (!read) return false;
    } else if (!value(1)) {
      return false;
    }
    out.result = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return literal("}") && done();
  }

  // The items of the frame's array, each item's `member` taken out.
  bool items(std::string_view member, ScannedItems& out) {
    return elements([&] {
      out.present.push_back(false);
      if (at('{')) {
        if (!object(2, member, &out)) return false;
      } else if (!value(1)) {
        return false;
      }
      out.ends.push_back(out.texts.size());
      return true;
    });
  }

 private:
  // -?(0|[1-9][0-9]*)(.[0-9]+)? of modest length: no exponent, so no overflow.
  bool number() {
    const char* start = p_;
    if (at('-')) ++p_;
    if (at('0')) {
      ++p_;
    } else {
      if (!(p_ < end_ && *p_ >= '1' && *p_ <= '9')) return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (at('.')) {
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    if (at('e') || at('E')) return false;
    if (p_ - start > 40) return false;
    return !canonical_ || prints_as_read(std::string_view(start, static_cast<std::size_t>(p_ - start)));
  }

  // Whether the general reader and writer give this number back unchanged:
  // an integer that fits without a leading "-0", or a fraction in its
  // shortest form.
  static bool prints_as_read(std::string_view text) {
    const bool negative = text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.find('.') == std::string_view::npos) return digits.size() <= 18 && !(negative && digits == "0");
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    return json::Json(value).dump() == text;
  }

  // One well-formed multi-byte UTF-8 character (no overlong form, surrogate
  // or code point past U+10FFFF), as the general reader accepts them.
  bool utf8_sequence() {
    const auto b0 = static_cast<unsigned char>(*p_);
    auto in = [&](std::ptrdiff_t k, unsigned char lo, unsigned char hi) {
      if (end_ - p_ <= k) return false;
      const auto b = static_cast<unsigned char>(p_[k]);
      return b >= lo && b <= hi;
    };
    int n = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) n = in(1, 0x80, 0xBF) ? 2 : 0;
    else if (b0 == 0xE0) n = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) n = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    else if (b0 == 0xED) n = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    else if (b0 == 0xF0) n = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    else if (b0 >= 0xF1 && b0 <= 0xF3) n = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    else if (b0 == 0xF4) n = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    p_ += n;
    return n > 0;
  }

  static constexpr bool is_plain(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }
  static bool plain_ascii8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    auto has_byte = [&](std::uint64_t c) {
      const std::uint64_t x = w ^ (kOnes * c);
      return ((x - kOnes) & ~x & kHigh) != 0;
    };
    // No byte of 0x80 or more, none below 0x20, no quote and no backslash.
    const bool high = (w & kHigh) != 0;
    const bool control = ((w - kOnes * 0x20) & ~w & kHigh) != 0;
    return !high && !control && !has_byte('"') && !has_byte('\\');
  }

  const char* p_;
  const char* end_;
  bool canonical_ = false;
};

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

}  // namespace

bool scan_item_frame_into(std::string_view line, std::string_view member, ScannedItems& frame) {
  Scanner scan(trimmed(line));
  frame.seq = 0;
  frame.texts.clear();
  frame.ends.clear();
  frame.present.clear();
  if (!scan.literal("{\"seq\":") || !scan.unsigned_integer(frame.seq) || !scan.literal(",\"items\":")) return false;
  // Room for the members at once: they are never longer than the frame.
  frame.texts.reserve(line.size());
  return scan.items(member, frame) && scan.literal("}") && scan.done();
}

bool scan_whole_item_frame_into(std::string_view line, ScannedItems& frame) {
  Scanner scan(trimmed(line), true);
  frame.seq = 0;
  frame.texts.clear();
  frame.ends.clear();
  frame.present.clear();
  if (!scan.literal("{\"seq\":") || !scan.unsigned_integer(frame.seq) || !scan.literal(",\"items\":")) return false;
  frame.texts.reserve(line.size());
  return scan.whole_items(frame) && scan.literal("}") && scan.done();
}

bool scan_single_reply_into(std::string_view line, ScannedReply& reply) {
  const std::string_view frame = trimmed(line);
  Scanner scan(frame, true);
  reply.ok = true;
  reply.frame = frame;
  reply.error = reply.result = {};
  reply.members.clear();
  reply.object = false;
  if (!scan.literal("{\"api_version\":1,")) return false;
  if (!scan.literal("\"ok\":true,\"result\":")) {
    if (!scan.literal("\"error\":")) return false;
    const char* error = scan.position();
    if (!scan.value(1)) return false;
    reply.error = std::string_view(error, static_cast<std::size_t>(scan.position() - error));
    if (!scan.literal(",\"ok\":false,\"result\":") || scan.literal("null")) return false;  // no result: an error reply
    reply.ok = false;
  }
  return scan.reply_result(reply);
}

bool scan_whole_items_into(std::string_view array, ScannedItems& items) {
  Scanner scan(array, true);
  items.seq = 0;
  items.texts.clear();
  items.ends.clear();
  items.present.clear();
  items.texts.reserve(array.size());
  return scan.whole_items(items) && scan.done();
}

bool scan_member_items_into(std::string_view array, std::string_view member, ScannedItems& items) {
  Scanner scan(array);
  items.seq = 0;
  items.texts.clear();
  items.ends.clear();
  items.present.clear();
  items.texts.reserve(array.size());
  return scan.items(member, items) && scan.done();
}

bool scan_item_members(std::string_view item, std::vector<ItemMember>& members, std::string& room) {
  Scanner scan(item, true);
  members.clear();
  room.clear();
  // A decoded text is never longer than its JSON, so this room never moves.
  room.reserve(item.size());
  return scan.item_members(members, room) && scan.done();
}

bool scan_refs_line(std::string_view line, std::vector<std::string>& refs, bool& more) {
  Scanner scan(line);
  refs.clear();
  if (!scan.literal("{\"refs\":[")) return false;
  if (!scan.literal("]")) {
    do {
      if (!scan.string(&refs.emplace_back())) return false;
    } while (scan.literal(","));
    if (!scan.literal("]")) return false;
  }
  if (!scan.literal(",\"more\":")) return false;
  if (scan.literal("true")) more = true;
  else if (scan.literal("false")) more = false;
  else return false;
  return scan.literal("}") && scan.done();
}

std::optional<std::string> scan_piped_item(std::string_view line, const std::vector<std::string>& keys) {
  Scanner scan(line);
  std::vector<std::optional<std::string>> values(keys.size());
  if (!scan.piped_item(keys, values) || !scan.done()) return std::nullopt;
  for (auto& value : values)
    if (value) return std::move(*value);
  return std::nullopt;
}

}  // namespace orvane::cli
