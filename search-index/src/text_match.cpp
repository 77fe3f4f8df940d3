// The text step of a search: trigram candidates, then verification against
// the cached normalized text; folder names add their folders' files.
#include <tbb/parallel_for.h>
#include <roaring/roaring.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

#include "base/unicode.h"
#include "needle_finder.h"
#include "search_index/search.h"
#include "search_index/state.h"
#include "search_index/text.h"

namespace orvane::search_index {
namespace {

constexpr std::uint64_t kParallelVerifyRows = 5000;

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

bool mask_all_on(const FieldMask& mask) {
  if (!mask) return true;
  for (bool on : *mask) {
    if (!on) return false;
  }
  return true;
}

// A "*" pattern cut at its stars once per query: a field matches when it
// starts with the first piece (unless the pattern starts with "*"), holds the
// middle pieces in order after it and ends with the last (unless the pattern
// ends with "*").
struct WildcardPattern {
  std::vector<std::string> pieces;
  bool leading = false;
  bool trailing = false;

  explicit WildcardPattern(std::string_view pattern) {
    for (auto p : split(pattern, '*', false)) pieces.emplace_back(p);
    leading = !pattern.empty() && pattern.front() == '*';
    trailing = !pattern.empty() && pattern.back() == '*';
  }
  // "*text*": any field holding the text, so any row holding it.
  bool is_contains() const {
    return leading && trailing && pieces.size() == 3 && pieces[0].empty() && pieces[2].empty();
  }
  // "text*": a field that starts with the text.
  bool is_prefix() const { return !leading && trailing && pieces.size() == 2 && pieces[1].empty(); }

  bool matches(std::string_view field) const {
    if (pieces.size() == 1) return field == pieces[0];  // no star at all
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
};

// A term as rows are checked against it: a phrase's canonical form and a
// pattern's pieces are made once per query, not once per row.
struct PreparedTerm {
  const QueryTerm* term;
  std::string phrase;  // canonical form, for a phrase
  std::optional<WildcardPattern> pattern;  // for a "*" term that is not a phrase
  // The text of a row searched whole, with every field on, decides as the
  // fields one by one would: what is looked for holds no NUL, so it never
  // spans the NUL between two fields (nor is NUL a phrase separator).
  bool whole_row = false;
  bool no_nul = true;
  // What is looked for first: the term, a "*text*" pattern's text, or a
  // phrase's first word (no text without it holds the phrase).
  NeedleFinder finder;
  // For "text*" with every field on: the text after a NUL, as a field that
  // is not the first starts just after one.
  bool field_starts = false;
  NeedleFinder after_nul;

  PreparedTerm(const QueryTerm& t, const FieldMask& mask)
      : term(&t), phrase(t.phrase ? canonical_phrase(t.text) : std::string()) {
    if (t.wildcard && !t.phrase) pattern.emplace(t.text);
    no_nul = t.text.find('\0') == std::string::npos;
    whole_row = mask_all_on(mask) && no_nul && (!pattern || pattern->is_contains());
    if (t.phrase) {
      finder = NeedleFinder(std::string_view(phrase).substr(0, phrase.find(' ')));
    } else if (pattern && pattern->is_contains()) {
      finder = NeedleFinder(pattern->pieces[1]);
    } else if (!pattern) {
      finder = NeedleFinder(t.text);
    }
    if (pattern && pattern->is_prefix() && no_nul && mask_all_on(mask)) {
      field_starts = true;
      after_nul = NeedleFinder(std::string(1, '\0') + pattern->pieces[0]);
    }
  }

  // A phrase may start at any place its first word does; each place is found
  // once, and the words after it are checked there.
  bool phrase_in(std::string_view text) const {
    const std::size_t first = finder.needle().size();
    for (std::size_t at = finder.find(text); at != NeedleFinder::npos; at = finder.find(text, at + 1)) {
      if (phrase_follows_at(text, at + first, phrase)) return true;
    }
    return false;
  }
};

bool field_matches(const PreparedTerm& prepared, std::string_view field) {
  const QueryTerm& term = *prepared.term;
  if (term.phrase) return prepared.phrase_in(field);
  if (prepared.pattern) return prepared.pattern->matches(field);
  return prepared.finder.in(field);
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

bool prepared_term_matches_row(const PreparedTerm& prepared, std::string_view row_text,
                               const FieldMask& mask) {
  const QueryTerm& term = *prepared.term;
  if (prepared.whole_row) {
    if (term.phrase) return prepared.phrase_in(row_text);
    return prepared.finder.in(row_text);
  }
  // "text*" with every field on: only the fields' starts are compared, the
  // first field's in place and the others' in one pass over the text.
  if (prepared.field_starts) {
    const std::string_view head = prepared.pattern->pieces[0];
    return row_text.substr(0, head.size()) == head || prepared.after_nul.in(row_text);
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

// The candidates holding every one of `terms` and none of `excluded`. When
// `excluded_candidates` is given (one set per excluded term), a row's text is
// searched for an excluded term only if the row is among that term's own
// candidates: a row lacking one of its trigrams cannot hold it.
RowSet verify_rows(const RowSet& candidates, const TextCache& text, const std::vector<QueryTerm>& terms,
                   const std::vector<QueryTerm>& excluded, const std::vector<RowSet>& excluded_candidates,
                   const FieldMask& mask) {
  std::vector<PreparedTerm> prepared;
  for (const auto& t : terms) prepared.emplace_back(t, mask);
  std::vector<PreparedTerm> prepared_excluded;
  for (const auto& t : excluded) prepared_excluded.emplace_back(t, mask);
  const bool narrowed = !excluded_candidates.empty();
  // Texts are checked for valid UTF-8 once, when the cache is made: here a
  // row's bytes are only searched.
  auto accepted = [&](std::uint32_t row, auto&& may_hold) {
    auto row_text = text.row_text(row, true);
    if (!row_text) return false;
    for (const auto& t : prepared) {
      if (!prepared_term_matches_row(t, *row_text, mask)) return false;
    }
    for (std::size_t j = 0; j < prepared_excluded.size(); ++j) {
      if (may_hold(j, row) && prepared_term_matches_row(prepared_excluded[j], *row_text, mask)) return false;
    }
    return true;
  };
  // The texts of the next candidates are asked for while this one is
  // checked, every cache line of each: when most rows are candidates the
  // reads then form one stream the processor follows, where touching only a
  // row's first lines leaves each row a wait of its own.
  constexpr std::size_t kAhead = 32;
  auto prefetch = [&](std::uint32_t row) {
    if (row < text.row_count()) {
      const TextSpan span = text.span(row);
      if (span.start < span.end && span.end <= text.arena.size()) {
        const char* at = text.arena.data() + span.start;
        const char* end = text.arena.data() + span.end;
        for (; at < end; at += 64) __builtin_prefetch(at);
        __builtin_prefetch(end - 1);
      }
    }
  };
  // Checks `rows` (ascending) in place, keeping the accepted ones at the front.
  auto check = [&](std::uint32_t* rows, std::size_t n, auto&& may_hold) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < std::min(n, kAhead); ++i) prefetch(rows[i]);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) prefetch(rows[i + kAhead]);
      if (accepted(rows[i], may_hold)) rows[kept++] = rows[i];
    }
    return kept;
  };
  RowSet out;
  const std::uint64_t count = candidates.cardinality();
  if (count == 0) return out;
  if (count < kParallelVerifyRows) {
    std::vector<std::uint32_t> rows(count);
    candidates.toUint32Array(rows.data());
    auto may_hold = [&](std::size_t j, std::uint32_t row) {
      return !narrowed || excluded_candidates[j].contains(row);
    };
    out.addMany(check(rows.data(), rows.size(), may_hold), rows.data());
    return out;
  }
  // Slices of the row numbers, each read from the set in place and checked
  // on any core, as a scan of the rows would be: when most rows are
  // candidates this is that scan.
  // Slices start at multiples of their size, so each lies in one block of
  // 65,536 rows, the set's own unit.
  constexpr std::uint32_t kSliceRows = 8192;
  constexpr std::uint64_t kBlockRows = 65536;
  const std::uint64_t base = candidates.minimum() / kSliceRows * kSliceRows;
  const std::uint64_t end = std::uint64_t{candidates.maximum()} + 1;
  const std::size_t slices = static_cast<std::size_t>((end - base + kSliceRows - 1) / kSliceRows);
  std::vector<std::vector<std::uint32_t>> kept(slices);
  tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t s) {
    const std::uint64_t lo = base + std::uint64_t{s} * kSliceRows;
    const std::uint64_t hi = std::min<std::uint64_t>(end, lo + kSliceRows);
    roaring_uint32_iterator_t it;
    roaring_init_iterator(&candidates.roaring, &it);
    if (!roaring_move_uint32_iterator_equalorlarger(&it, static_cast<std::uint32_t>(lo))) return;
    std::vector<std::uint32_t>& mine = kept[s];
    // The slice's rows of each excluded term's candidates, a bit a row.
    constexpr std::size_t kWords = kSliceRows / 64;
    std::vector<std::uint64_t> may(narrowed ? excluded_candidates.size() * kWords : 0, 0);
    for (std::size_t j = 0; narrowed && j < excluded_candidates.size(); ++j) {
      std::uint64_t* bits = may.data() + j * kWords;
      roaring_uint32_iterator_t at;
      roaring_init_iterator(&excluded_candidates[j].roaring, &at);
      if (!roaring_move_uint32_iterator_equalorlarger(&at, static_cast<std::uint32_t>(lo))) continue;
      std::uint32_t values[512];
      bool more = true;
      while (more) {
        const std::uint32_t got = roaring_read_uint32_iterator(&at, values, 512);
        if (got == 0) break;
        for (std::uint32_t v = 0; v < got; ++v) {
          if (values[v] >= hi) {
            more = false;
            break;
          }
          const std::uint64_t o = values[v] - lo;
          bits[o / 64] |= std::uint64_t{1} << (o % 64);
        }
      }
    }
    auto may_hold = [&](std::size_t j, std::uint32_t row) {
      if (!narrowed) return true;
      const std::uint64_t o = row - lo;
      return ((may[j * kWords + o / 64] >> (o % 64)) & 1) != 0;
    };
    std::uint32_t buffer[512];
    for (;;) {
      std::uint32_t n = roaring_read_uint32_iterator(&it, buffer, 512);
      while (n > 0 && buffer[n - 1] >= hi) --n;  // the next slice's rows
      if (n == 0) break;
      const std::size_t k = check(buffer, n, may_hold);
      mine.insert(mine.end(), buffer, buffer + k);
      if (!it.has_value || it.current_value >= hi) break;
    }
  });
  // The accepted rows become one set per block, on every core; the blocks
  // hold no row in common, so joining them only moves their parts.
  const std::uint64_t first_block = base / kBlockRows;
  std::vector<RowSet> blocks(static_cast<std::size_t>((end - 1) / kBlockRows - first_block + 1));
  tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
    const std::uint64_t block_start = (first_block + b) * kBlockRows;
    const std::size_t from = block_start <= base ? 0 : static_cast<std::size_t>((block_start - base) / kSliceRows);
    for (std::size_t s = from; s < slices && base + std::uint64_t{s} * kSliceRows < block_start + kBlockRows; ++s) {
      if (!kept[s].empty()) blocks[b].addMany(kept[s].size(), kept[s].data());
    }
  });
  std::vector<const roaring_bitmap_t*> parts;
  for (const auto& b : blocks) {
    if (!b.isEmpty()) parts.push_back(&b.roaring);
  }
  if (parts.empty()) return out;
  return RowSet(roaring_bitmap_or_many(parts.size(), parts.data()));
}

}  // namespace

RowSet verify_terms(const RowSet& candidates, const TextCache& text,
                    const std::vector<QueryTerm>& terms, const FieldMask& mask) {
  return verify_rows(candidates, text, terms, {}, {}, mask);
}

namespace {

// A group as a set: its terms in one order, each once. Two groups of the
// same set match the same rows, whatever order or repeats they were written in.
std::vector<QueryTerm> term_set(std::vector<QueryTerm> group) {
  std::sort(group.begin(), group.end());
  group.erase(std::unique(group.begin(), group.end()), group.end());
  return group;
}

}  // namespace

QueryGroups distinct_groups(const QueryGroups& groups) {
  QueryGroups out;
  std::set<std::vector<QueryTerm>> seen;
  for (const auto& group : groups) {
    auto set = term_set(group);
    if (seen.insert(set).second) out.push_back(std::move(set));
  }
  return out;
}

RowSet match_text_query(const QueryGroups& written, const TrigramIndex& trigrams,
                        const TextCache& text, const FieldMask& mask) {
  // A group written again adds no row, and a row one group has matched is
  // not tested for the next: the union is the same, its cost the distinct
  // groups' candidates not yet matched.
  const QueryGroups groups = distinct_groups(written);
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
    if (!result.isEmpty()) k -= result;
    if (k.isEmpty()) continue;
    std::vector<QueryTerm> verify;
    for (const auto& t : positive) {
      if (!(t.wildcard && t.text == "*")) verify.push_back(t);
    }
    RowSet g;
    if (verify.empty()) {
      g = std::move(k);
    } else if (mask_all_on(mask) &&
               std::all_of(verify.begin(), verify.end(), [&](const QueryTerm& t) {
                 // A common short term's candidates are every row, not trigram hits.
                 return is_exact_trigram_term(t) && !trigrams.short_run_is_common(t.text);
               })) {
      RowSet exact = k & trigrams.ascii_rows;
      RowSet rest = k - trigrams.ascii_rows;
      g = exact | verify_terms(rest, text, verify, mask);
    } else {
      // A negated term that may be in many of the candidates is checked in
      // the same pass over their texts, rather than in a second pass over
      // most of the same rows.
      std::vector<QueryTerm> excluded;
      std::vector<RowSet> excluded_candidates;
      std::vector<QueryTerm> later;
      const std::uint64_t candidate_count = k.cardinality();
      for (auto& t : negated) {
        RowSet may_hold = term_candidates(t, trigrams) & k;
        if (may_hold.cardinality() * 4 >= candidate_count) {
          excluded.push_back(std::move(t));
          excluded_candidates.push_back(std::move(may_hold));
        } else {
          later.push_back(std::move(t));
        }
      }
      negated = std::move(later);
      g = verify_rows(k, text, verify, excluded, excluded_candidates, mask);
    }
    // Only rows holding the negated term's trigrams can contain it.
    for (const auto& t : negated) g -= verify_terms(g & term_candidates(t, trigrams), text, {t}, mask);
    result |= g;
  }
  return result;
}

namespace {

// Folders whose path holds the whole query text add their files to the text hits.
void add_folder_name_hits(TextStageResult& out, const FolderNameIndex& folders, ScopeIndex& scope,
                          const std::string& query_text) {
  const auto started = std::chrono::steady_clock::now();
  const std::string q = normalize_text(query_text);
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
  for (auto id : kept) expanded |= scope.subtree_files(id);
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
}

TextStageResult keyword_stage(const TrigramIndex& trigrams, const TextCache& text, const FieldMask& mask,
                              const std::optional<std::string>& query_text) {
  TextStageResult out;
  if (!query_text || query_text->empty()) return out;
  QueryGroups groups = tokenize_query(*query_text);
  if (!groups.empty()) out.text_hits = match_text_query(groups, trigrams, text, mask);
  return out;
}

}  // namespace

TextStageResult text_stage(const IndexView& view, const std::optional<std::string>& query_text,
                           const std::optional<UiSearchFields>& search_fields) {
  TextStageResult out = keyword_stage(view.trigram_index, view.text_cache, view.field_mask, query_text);
  if (!query_text || query_text->empty() || !search_fields || !search_fields->folder_path) return out;
  add_folder_name_hits(out, view.folder_name_index, view.scope_index, *query_text);
  return out;
}

Result<TextStageResult, std::string> text_stage(IndexParts& parts, const IndexQuery& query) {
  TextStageResult out =
      keyword_stage(parts.trigram_index, parts.text_cache, search_field_mask(query.search_fields), query.query_text);
  if (!query.query_text || query.query_text->empty() || !query.search_fields || !query.search_fields->folder_path)
    return out;
  auto folders = lock_internal(parts.folder_name_index);
  ORVANE_TRY(folders);
  auto scope = lock_internal(parts.scope_index);
  ORVANE_TRY(scope);
  add_folder_name_hits(out, **folders, **scope, *query.query_text);
  return out;
}

}  // namespace orvane::search_index
