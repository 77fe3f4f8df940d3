// The text step of a search: trigram candidates, then verification against
// the cached normalized text; folder names add their folders' files.
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>

#include "base/unicode.h"
#include "search_index/search.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

constexpr std::uint64_t kParallelVerifyRows = 5000;
constexpr int kVerifyThreads = 2;

std::vector<std::string_view> split(std::string_view text, char sep, bool drop_empty) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    auto next = text.find(sep, pos);
    auto piece = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (!drop_empty || !piece.empty()) out.push_back(piece);
    if (next == std::string_view::npos) return out;
    pos = next + 1;
  }
}

bool wildcard_matches(std::string_view pattern, std::string_view field) {
  if (pattern.find('*') == std::string_view::npos) return pattern == field;
  auto pieces = split(pattern, '*', false);
  const bool leading = pattern.front() == '*';
  const bool trailing = pattern.back() == '*';
  std::size_t cursor = 0;
  if (!leading) {
    if (field.substr(0, pieces[0].size()) != pieces[0]) return false;
    cursor = pieces[0].size();
  }
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string_view p = pieces[i];
    if (p.empty()) continue;
    if (i + 1 == pieces.size() && !trailing) {
      return field.size() >= cursor + p.size() && field.substr(field.size() - p.size()) == p;
    }
    auto at = field.find(p, cursor);
    if (at == std::string_view::npos) return false;
    cursor = at + p.size();
  }
  return true;
}

// A term as rows are checked against it: a phrase's canonical form is made
// once per query, not once per row.
struct PreparedTerm {
  const QueryTerm* term;
  std::string phrase;  // canonical form, for a phrase

  explicit PreparedTerm(const QueryTerm& t)
      : term(&t), phrase(t.phrase ? canonical_phrase(t.text) : std::string()) {}
};

bool field_matches(const PreparedTerm& prepared, std::string_view field) {
  const QueryTerm& term = *prepared.term;
  if (term.phrase) return contains_phrase(field, prepared.phrase);
  if (term.wildcard) return wildcard_matches(term.text, field);
  return field.find(term.text) != std::string_view::npos;
}

RowSet term_candidates(const QueryTerm& term, const TrigramIndex& trigrams) {
  if (term.wildcard && !term.phrase) {
    auto pieces = split(term.text, '*', true);
    if (pieces.empty()) return trigrams.all_rows;
    RowSet out = trigrams.candidates(pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) out &= trigrams.candidates(pieces[i]);
    return out;
  }
  if (term.phrase) {
    std::string canon = canonical_phrase(term.text);
    std::vector<std::string_view> pieces;
    std::vector<std::string_view> short_pieces;
    for (auto p : split(canon, ' ', true)) (p.size() >= 3 ? pieces : short_pieces).push_back(p);
    // With no piece of three bytes, the rows holding a short piece at all are
    // still far fewer than every row.
    if (pieces.empty()) pieces = std::move(short_pieces);
    if (pieces.empty()) return trigrams.all_rows;
    RowSet out = trigrams.candidates(pieces[0]);
    for (std::size_t i = 1; i < pieces.size(); ++i) out &= trigrams.candidates(pieces[i]);
    return out;
  }
  return trigrams.candidates(term.text);
}

// A plain printable-ASCII term of one to three characters: on rows whose
// texts are pure ASCII its trigram candidates are exactly its matches, since
// every character of a row (its six fields joined, five NULs at least) lies
// in one of the row's trigrams.
bool is_exact_trigram_term(const QueryTerm& t) {
  if (t.wildcard || t.phrase || t.text.empty() || t.text.size() > 3) return false;
  for (char ch : t.text) {
    if (ch < 0x20 || ch > 0x7E) return false;
  }
  return true;
}

bool mask_all_on(const FieldMask& mask) {
  if (!mask) return true;
  for (bool on : *mask) {
    if (!on) return false;
  }
  return true;
}

bool prepared_term_matches_row(const PreparedTerm& prepared, std::string_view row_text,
                               const FieldMask& mask) {
  const QueryTerm& term = *prepared.term;
  // A plain term without NUL cannot match across the NUL between two fields,
  // so with every field searched one search of the whole text decides.
  if (!term.phrase && !term.wildcard && mask_all_on(mask) &&
      term.text.find('\0') == std::string::npos) {
    return row_text.find(term.text) != std::string_view::npos;
  }
  std::size_t k = 0;
  for (std::size_t pos = 0;; ++k) {
    const std::size_t end = std::min(row_text.find('\0', pos), row_text.size());
    const bool tested = !mask || k >= mask->size() || (*mask)[k];
    if (tested && field_matches(prepared, row_text.substr(pos, end - pos))) return true;
    if (end == row_text.size()) return false;
    pos = end + 1;
  }
}

}  // namespace

bool term_matches_row(const QueryTerm& term, std::string_view row_text, const FieldMask& mask) {
  return prepared_term_matches_row(PreparedTerm(term), row_text, mask);
}

RowSet verify_terms(const RowSet& candidates, const TextCache& text,
                    const std::vector<QueryTerm>& terms, const FieldMask& mask) {
  std::vector<PreparedTerm> prepared(terms.begin(), terms.end());
  auto accepted = [&](std::uint32_t row) {
    auto row_text = text.row_text(row, true);
    if (!row_text) return false;
    for (const auto& t : prepared) {
      if (!prepared_term_matches_row(t, *row_text, mask)) return false;
    }
    return true;
  };
  RowSet out;
  std::vector<std::uint32_t> rows(candidates.cardinality());
  candidates.toUint32Array(rows.data());
  // The texts of candidate rows lie all over the arena: ask for the next ones
  // while this one is checked, so their reads overlap.
  constexpr std::size_t kAhead = 8;
  auto prefetch = [&](std::size_t i) {
    if (i < rows.size() && rows[i] < text.spans.size()) {
      const TextSpan span = text.spans[rows[i]];
      if (span.start < text.arena.size()) {
        const char* at = text.arena.data() + span.start;
        __builtin_prefetch(at);
        if (span.end - span.start > 64 && span.start + 64 < text.arena.size()) __builtin_prefetch(at + 64);
      }
    }
  };
  if (rows.size() < kParallelVerifyRows) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < kAhead; ++i) prefetch(i);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      prefetch(i + kAhead);
      if (accepted(rows[i])) rows[kept++] = rows[i];
    }
    out.addMany(kept, rows.data());
    return out;
  }
  std::vector<std::uint8_t> keep(rows.size(), 0);
  // Two cores at most: a search shares the machine with others and with the
  // program's own work, and past two the reads of the arena gain little.
  static tbb::task_arena two_cores(kVerifyThreads);
  two_cores.execute([&] {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows.size(), 1024),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t i = range.begin(); i != range.end(); ++i) {
                          keep[i] = accepted(rows[i]) ? 1 : 0;
                        }
                      });
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (keep[i]) rows[kept++] = rows[i];
  }
  out.addMany(kept, rows.data());
  return out;
}

RowSet match_text_query(const QueryGroups& groups, const TrigramIndex& trigrams,
                        const TextCache& text, const FieldMask& mask) {
  RowSet result;
  for (const auto& group : groups) {
    std::vector<QueryTerm> positive;
    std::vector<QueryTerm> negated;
    for (const auto& t : group) (t.negated ? negated : positive).push_back(t);
    RowSet k;
    if (positive.empty()) {
      k = trigrams.all_rows;
    } else {
      k = term_candidates(positive[0], trigrams);
      for (std::size_t i = 1; i < positive.size(); ++i) k &= term_candidates(positive[i], trigrams);
    }
    std::vector<QueryTerm> verify;
    for (const auto& t : positive) {
      if (!(t.wildcard && t.text == "*")) verify.push_back(t);
    }
    RowSet g;
    if (verify.empty()) {
      g = std::move(k);
    } else if (mask_all_on(mask) && std::all_of(verify.begin(), verify.end(), is_exact_trigram_term)) {
      RowSet exact = k & trigrams.ascii_rows;
      RowSet rest = k - trigrams.ascii_rows;
      g = exact | verify_terms(rest, text, verify, mask);
    } else {
      g = verify_terms(k, text, verify, mask);
    }
    // Only rows holding the negated term's trigrams can contain it.
    for (const auto& t : negated) g -= verify_terms(g & term_candidates(t, trigrams), text, {t}, mask);
    result |= g;
  }
  return result;
}

TextStageResult text_stage(const IndexView& view, const std::optional<std::string>& query_text,
                           const std::optional<UiSearchFields>& search_fields) {
  TextStageResult out;
  if (!query_text || query_text->empty()) return out;
  QueryGroups groups = tokenize_query(*query_text);
  if (!groups.empty()) {
    out.text_hits = match_text_query(groups, view.trigram_index, view.text_cache, view.field_mask);
  }
  if (!search_fields || !search_fields->folder_path) return out;

  const auto started = std::chrono::steady_clock::now();
  const std::string q = normalize_text(*query_text);
  const auto& folders = view.folder_name_index;
  std::vector<std::uint32_t> kept;
  auto path_matches = [&](std::uint32_t id) {
    const FolderPath* path = folders.paths.find(id);
    return path && normalize_text(*path).find(q) != std::string::npos;
  };
  if (decode_utf8(q).size() >= 3) {
    RowSet ids;
    bool first = true;
    bool missing = false;
    for (Trigram t : extract_trigrams(q)) {
      auto it = folders.trigrams.find(t);
      if (it == folders.trigrams.end()) {
        missing = true;
        break;
      }
      if (first) {
        ids = it->second;
        first = false;
      } else {
        ids &= it->second;
      }
    }
    if (!missing) {
      for (std::uint32_t id : ids) {
        if (path_matches(id)) kept.push_back(id);
      }
    }
  } else {
    for (const auto& [id, path] : folders.paths) {
      if (path_matches(id)) kept.push_back(id);
    }
  }
  RowSet expanded;
  for (auto id : kept) expanded |= view.scope_index.subtree_files(id);
  out.folder_dir_hits = saturate_u32(kept.size());
  out.folder_expanded_files = saturate_u32(expanded.cardinality());
  out.folder_index_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  if (!kept.empty()) {
    if (out.text_hits) {
      *out.text_hits |= expanded;
    } else {
      out.text_hits = std::move(expanded);
    }
  }
  return out;
}

}  // namespace orvane::search_index
