/*
 * Answers a keyword query by checking each stored row in turn. Rows are lower-cased and composed
 * as they are added; a query is parsed once into groups of terms, and a row matches when all terms
 * of at least one group hold. The terms go through the same lower-casing as the rows, so matching
 * can compare plain bytes. The rows are split into slices for several threads, and the slices'
 * results are joined in row order. All rows must be added before a search starts, because the
 * threads read the stored texts without a lock.
 */
#include "support/reference_scan.h"

#include <algorithm>
#include <thread>

#include "base/unicode.h"

namespace orvane::search_index::testing {
namespace {

// Pure ASCII text skips the Unicode steps, since composing would not change it. Text that is not
// valid UTF-8 is returned untouched, capitals included.
std::string lower_composed(std::string_view s) {
  if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(s);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    return out;
  }
  return is_valid_utf8(s) ? to_nfc(to_lower(s)) : std::string(s);
}

// One code point from `s` at `i` (moves `i` past it); a byte that starts no
// valid sequence stands for U+FFFD on its own.
char32_t next_char(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The number of continuation bytes that the lead byte calls for. Zero here means a stray
  // continuation byte or a lead byte above 0xF4.
  const std::size_t extra = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xC0 && b < 0xE0 ? 1 : 0;
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes. For E3 80 80, c starts at 3, becomes 0xC0 and then 0x3000, the ideographic space.
  char32_t c = b & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) {
      // Only the lead byte is passed over, so the byte that broke the sequence is read afresh and
      // can still be a letter or a separator.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cont & 0x3F);
  }
  i += extra + 1;
  return c;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
bool is_separator(char32_t c) {
  return is_space(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '\\' || c == '_';
}
bool is_quote(char32_t c) { return c == '"' || c == 0x201C || c == 0x201D; }

// A phrase's words: separated by single spaces, none before or after.
std::string phrase_words(std::string_view s) {
  std::string out;
  bool pending = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t from = i;
    if (is_separator(next_char(s, i))) {
      pending = true;
      continue;
    }
    // A separator run is only remembered, and its space is written once another character follows.
    // That drops runs at both ends: "__Door-Slam.." becomes "Door Slam".
    if (pending && !out.empty()) out.push_back(' ');
    pending = false;
    out.append(s.substr(from, i - from));
  }
  return out;
}

// Glob match of a whole text, "*" standing for any run of bytes.
bool glob(std::string_view pattern, std::string_view text) {
  // `star` is the place of the last asterisk and `mark` the text position where its run currently
  // ends. On a mismatch the run grows by one byte and matching resumes after the asterisk. For
  // "k*k" on "kick" the run grows over "i" and "c" until the last "k" fits.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Terms in one group must all hold; groups are alternatives. "kick -snare OR door" gives one group
// with kick and a negated snare, and a second with door.
struct Term {
  std::string text;  // lower-cased; a phrase's words joined by single spaces
  bool negated = false, phrase = false, wildcard = false;
};
using Groups = std::vector<std::vector<Term>>;

Groups parse(std::string_view query) {
  // The query's characters with where each starts, then tokens: quoted runs
  // (white space at their ends dropped) and runs between white space.
  std::vector<std::pair<char32_t, std::size_t>> chars;
  for (std::size_t i = 0; i < query.size();) {
    const std::size_t at = i;
    chars.emplace_back(next_char(query, i), at);
  }
  // Turns a range of character indexes into the bytes of the query. An index past the last
  // character stands for the query's end.
  auto bytes = [&](std::size_t from, std::size_t to) {
    const std::size_t a = from < chars.size() ? chars[from].second : query.size();
    const std::size_t b = to < chars.size() ? chars[to].second : query.size();
    return std::string(query.substr(a, b - a));
  };
  struct Token {
    std::string text;
    bool quoted;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < chars.size();) {
    if (is_space(chars[i].first)) {
      ++i;
    } else if (is_quote(chars[i].first)) {
      // Any quote character closes any other, and an unclosed quote runs to the end of the query.
      // A pair with nothing but white space inside gives no token.
      std::size_t from = ++i;
      while (i < chars.size() && !is_quote(chars[i].first)) ++i;
      std::size_t to = i;
      if (i < chars.size()) ++i;
      while (from < to && is_space(chars[from].first)) ++from;
      while (to > from && is_space(chars[to - 1].first)) --to;
      if (to > from) tokens.push_back({bytes(from, to), true});
    } else {
      const std::size_t from = i;
      while (i < chars.size() && !is_space(chars[i].first) && !is_quote(chars[i].first)) ++i;
      tokens.push_back({bytes(from, i), false});
    }
  }
  Groups groups;
  std::vector<Term> group;
  bool negate_next = false;
  for (const Token& t : tokens) {
    if (!t.quoted && t.text == "OR") {
      // Empty groups are never stored, so a leading or doubled OR has no effect. OR also cancels a
      // waiting NOT: in "NOT OR kick", kick is not negated.
      if (!group.empty()) groups.push_back(std::move(group));
      group.clear();
      negate_next = false;
      continue;
    }
    // Skipping AND leaves a waiting NOT in force, so "NOT AND kick" negates kick.
    if (!t.quoted && t.text == "AND") continue;
    if (!t.quoted && t.text == "NOT") {
      negate_next = true;
      continue;
    }
    Term term;
    std::string text = t.text;
    // A lone "-" is too short for this and stays an ordinary word. After "NOT", a minus does not
    // negate twice: "NOT -kick" is simply a negated kick.
    if (!t.quoted && text.size() >= 2 && text[0] == '-') {
      term.negated = true;
      text.erase(0, 1);
    } else {
      term.negated = negate_next;
      term.phrase = t.quoted;
    }
    negate_next = false;
    // Lower-casing follows the keyword tests above, so only capital OR, AND and NOT act as
    // keywords.
    term.text = lower_composed(text);
    // Inside quotes an asterisk is an ordinary character, so a phrase is never marked as a
    // wildcard.
    term.wildcard = !term.phrase && term.text.find('*') != std::string::npos;
    if (term.phrase) term.text = phrase_words(term.text);
    group.push_back(std::move(term));
  }
  if (!group.empty()) groups.push_back(std::move(group));
  return groups;
}

// The phrase's words from `pos` on: each word's bytes, and between two words
// one or more separators.
bool phrase_at(std::string_view phrase, std::string_view field, std::size_t pos) {
  // Expects the phrase in the form phrase_words gives, with single spaces only between words. The
  // first word may begin, and the last may end, in the middle of a longer word.
  std::size_t w = 0;
  for (;;) {
    const std::size_t end = std::min(phrase.find(' ', w), phrase.size());
    const std::string_view word = phrase.substr(w, end - w);
    if (field.substr(pos, word.size()) != word) return false;
    pos += word.size();
    if (end == phrase.size()) return true;
    const std::size_t before = pos;
    while (pos < field.size()) {
      std::size_t k = pos;
      if (!is_separator(next_char(field, k))) break;
      pos = k;
    }
    // Without a separator after the word the phrase fails here, so "door slam" is not found in
    // "doorslam".
    if (pos == before) return false;
    w = end + 1;
  }
}

bool phrase_in(std::string_view phrase, std::string_view field) {
  const std::string_view head = phrase.substr(0, phrase.find(' '));
  // Restarting one byte further on finds later and overlapping starts: in "door door slam" the try
  // at 0 fails and the one at 5 holds. An empty phrase is found at 0, even in an empty field.
  for (std::size_t at = field.find(head); at != std::string_view::npos; at = field.find(head, at + 1)) {
    if (phrase_at(phrase, field, at)) return true;
  }
  return false;
}

bool term_in_field(const Term& term, std::string_view field) {
  if (term.phrase) return phrase_in(term.text, field);
  // A wildcard has to cover the whole field: "kic*" takes "kick drum" but not "a kick".
  if (term.wildcard) return glob(term.text, field);
  return field.find(term.text) != std::string_view::npos;
}

// A row whose text is not valid UTF-8 holds no term: no term takes it in and
// no negated term leaves it out.
bool row_matches(const Groups& groups, std::string_view row, const std::array<std::string_view, 6>& fields,
                 bool valid, const std::optional<ReferenceScan::Mask>& mask) {
  for (const auto& group : groups) {
    bool all = true;
    for (const Term& term : group) {
      // This shortcut also takes in rows with invalid text, which no other positive term does.
      if (!term.negated && term.wildcard && term.text == "*") continue;  // matches every row
      bool found = false;
      // A plain word never spans the zero byte between two texts: one search
      // of the whole row is a search of each text.
      if (valid && !mask && !term.phrase && !term.wildcard && term.text.find('\0') == std::string::npos) {
        found = row.find(term.text) != std::string_view::npos;
      }
      // Handles the cases that need the fields apart: a mask, a phrase or a wildcard. A plain term
      // containing a zero byte is not found either way, as no field contains one.
      for (int k = 0; k < 6 && valid && !found && (mask || term.phrase || term.wildcard); ++k) {
        if (!mask || (*mask)[static_cast<std::size_t>(k)]) found = term_in_field(term, fields[static_cast<std::size_t>(k)]);
      }
      if (term.negated ? found : !found) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace

// The start is recorded before the texts are appended. Each of the six texts is closed by a zero
// byte, which matches() uses to cut them apart, so the texts passed in must not contain one.
void ReferenceScan::add_row(const Fields& raw) {
  starts_.push_back(texts_.size());
  for (std::size_t k = 0; k < raw.size(); ++k) {
    texts_ += lower_composed(raw[k]);
    texts_.push_back('\0');
  }
}

std::vector<std::uint32_t> ReferenceScan::matches(std::string_view query,
                                                  const std::optional<Mask>& mask,
                                                  unsigned threads) const {
  const Groups groups = parse(query);
  // A query without terms, such as "" or "AND", matches no row rather than every row.
  if (groups.empty()) return {};
  threads = std::max(1u, threads);
  std::vector<std::vector<std::uint32_t>> found(threads);
  auto scan = [&](unsigned t) {
    // Held in 64 bits so that n * t cannot overflow 32 bits. Neighbouring slices share their
    // bound, so no row is missed or checked twice: 10 rows on 4 threads split at 0, 2, 5, 7 and
    // 10.
    const std::uint64_t n = rows();
    for (auto row = static_cast<std::uint32_t>(n * t / threads); row < n * (t + 1) / threads; ++row) {
      std::array<std::string_view, 6> fields;
      std::string_view rest = std::string_view(texts_).substr(starts_[row]);
      for (auto& f : fields) {
        f = rest.substr(0, rest.find('\0'));
        rest.remove_prefix(f.size() + 1);
      }
      const std::string_view whole = std::string_view(texts_).substr(
          starts_[row], (row + 1 < n ? starts_[row + 1] : texts_.size()) - starts_[row]);
      // Validity is judged for the row as a whole, so one invalid text keeps all six from
      // matching. The zero bytes between texts prevent a sequence cut short in one text from being
      // completed by the next.
      if (row_matches(groups, whole, fields, is_valid_utf8(whole), mask)) {
        found[t].push_back(row);
      }
    }
  };
  std::vector<std::thread> pool;
  // The calling thread takes slice 0 itself. Each thread appends only to its own entry of `found`,
  // so no lock is needed.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(scan, t);
  scan(0);
  for (auto& th : pool) th.join();
  std::vector<std::uint32_t> out;
  // Slices are joined in thread order and each is ascending, so the result is ascending without a
  // sort.
  for (auto& part : found) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace orvane::search_index::testing
