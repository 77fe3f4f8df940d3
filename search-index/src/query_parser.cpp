// Keyword text into OR groups of AND terms.
#include <utility>

#include "search_index/query.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

// Straight and curly quotes are interchangeable: any of the three closes a phrase that another
// opened.
bool is_quote(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

struct RawToken {
  std::string text;
  bool quoted = false;
};

std::string encode(const std::u32string& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) append_utf8(out, chars[i]);
  return out;
}

// A quote also ends a bare word, so kick"big room" gives kick and the phrase big room. A phrase
// left open runs to the end of the text, and one holding only whitespace gives no token.
std::vector<RawToken> split_raw(const std::u32string& chars) {
  std::vector<RawToken> tokens;
  std::size_t i = 0;
  while (i < chars.size()) {
    char32_t c = chars[i];
    if (is_unicode_whitespace(c)) {
      ++i;
    } else if (is_quote(c)) {
      std::size_t start = ++i;
      while (i < chars.size() && !is_quote(chars[i])) ++i;
      std::size_t end = i;
      if (i < chars.size()) ++i;  // the closing quote
      while (start < end && is_unicode_whitespace(chars[start])) ++start;
      while (end > start && is_unicode_whitespace(chars[end - 1])) --end;
      if (end > start) tokens.push_back({encode(chars, start, end), true});
    } else {
      std::size_t start = i;
      while (i < chars.size() && !is_unicode_whitespace(chars[i]) && !is_quote(chars[i])) ++i;
      tokens.push_back({encode(chars, start, i), false});
    }
  }
  return tokens;
}

}  // namespace

// Operators count only in capitals and outside quotes. For example, kick NOT loud OR "snare drum"
// becomes two groups: kick with a negated loud, then the phrase snare drum.
QueryGroups tokenize_query(std::string_view text) {
  QueryGroups groups;
  std::vector<QueryTerm> current;
  bool pending_not = false;
  for (auto& token : split_raw(decode_utf8(text))) {
    if (!token.quoted && token.text == "OR") {
      // A leading or repeated OR adds no empty group. The exchange also leaves `current` empty for
      // the next one.
      if (!current.empty()) groups.push_back(std::exchange(current, {}));
      pending_not = false;
    } else if (!token.quoted && token.text == "AND") {
      // ignored; a pending NOT stays
    } else if (!token.quoted && token.text == "NOT") {
      // Holds for the next term only. A second NOT doesn't cancel the first, and an OR or the end
      // of the text drops it.
      pending_not = true;
    } else if (!token.quoted && token.text.size() >= 2 && token.text[0] == '-') {
      // The length test above leaves a lone dash as an ordinary term. NOT before -kick still
      // negates once.
      std::string rest = token.text.substr(1);
      bool wildcard = rest.find('*') != std::string::npos;
      current.push_back(QueryTerm{normalize_text(rest), true, false, wildcard});
      pending_not = false;
    } else {
      bool wildcard = token.text.find('*') != std::string::npos;
      current.push_back(QueryTerm{normalize_text(token.text), pending_not, token.quoted, wildcard});
      pending_not = false;
    }
  }
  if (!current.empty()) groups.push_back(std::move(current));
  return groups;
}

// All fields on gives the same nullopt as no choice at all, meaning no restriction. Otherwise the
// flags are told apart by position alone, so their order matters.
FieldMask search_field_mask(const std::optional<UiSearchFields>& f) {
  if (!f) return std::nullopt;
  std::vector<bool> mask = {f->file_name, f->title, f->artist, f->description, f->genre, f->ucs};
  for (bool on : mask) {
    if (!on) return mask;
  }
  return std::nullopt;
}

bool compare_op_eval(const CompareOp& op, std::int64_t v) {
  switch (op.kind) {
    case CompareKind::Eq: return v == op.a;
    case CompareKind::Ne: return v != op.a;
    case CompareKind::Lt: return v < op.a;
    case CompareKind::Gt: return v > op.a;
    case CompareKind::Le: return v <= op.a;
    case CompareKind::Ge: return v >= op.a;
    // Both ends are included, and bounds given in reverse match nothing.
    case CompareKind::Between: return op.a <= v && v <= op.b;
    case CompareKind::In:
    case CompareKind::NotIn: {
      // With an empty list, In is false and NotIn true for every value.
      bool found = false;
      for (auto x : op.list) found = found || x == v;
      return op.kind == CompareKind::In ? found : !found;
    }
  }
  return false;
}

}  // namespace orvane::search_index
