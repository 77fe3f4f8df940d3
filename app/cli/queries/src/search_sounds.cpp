// search sounds.
#include "cli_queries/search_sounds.h"

#include <charconv>

#include "base/logging.h"
#include "cli/scratch_marks.h"
#include "cli/sound_fields.h"
#include "cli_queries/sound_rows.h"
#include "read_ahead.h"
#include "stats_figures.h"

namespace orvane::cli::queries {
namespace {

// Keys per batch when --all streams. The gate is taken anew for each batch, so this also bounds
// how long one hold lasts.
constexpr std::size_t kStreamBatch = 1000;
constexpr std::size_t kBatchesAhead = 4;

// The write gate held shared until released (or the end of the scope).
class GateHold {
 public:
  // A null gate makes the hold a no-op, both here and in release.
  explicit GateHold(infra::database::WriteGate* gate) : gate_(gate ? &gate->fair_gate() : nullptr) {
    if (gate_) gate_->lock_shared();
  }
  ~GateHold() { release(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  // Clearing the pointer makes a second call harmless, so the destructor can follow an explicit
  // release without unlocking twice.
  void release() {
    if (gate_) gate_->unlock_shared();
    gate_ = nullptr;
  }

 private:
  FairGate* gate_;
};

// A key missing from matches gets neither input nor match. Both are set before the projection, so
// they are already in the row when project_item_fields sees it.
SortedJson item_json(SortedJson row, const SoundKey& key, const std::map<SoundKey, PathMatch>& matches,
                     const std::vector<std::string>& fields) {
  if (auto it = matches.find(key); it != matches.end()) {
    row["input"] = it->second.input;
    row["match"] = it->second.exact ? "exact" : "identity";
  }
  return project_item_fields(std::move(row), fields);
}

// The same bytes as dump_compact(item_json(...)) for the row's text.
std::string item_text(ItemText& row, const SoundKey& key, const std::map<SoundKey, PathMatch>& matches, SlotMask keep) {
  if (auto it = matches.find(key); it != matches.end()) {
    row.put(slot_of("input"), it->second.input);
    row.put(slot_of("match"), it->second.exact ? "exact" : "identity");
  }
  return row.text(keep);
}

void attach_warnings(SortedJson& reply, const std::vector<std::string>& warnings) {
  if (!warnings.empty()) reply["warnings"] = warnings;
}

// Positions of scratch items travel with the mark of the list they count in.
void attach_scratch_list(SortedJson& reply, const SoundKeys& keys, const SoundRowLoader& loader) {
  // Library id 0 marks a scratch item. One of them in the list is enough for the mark to be
  // attached.
  if (std::any_of(keys.begin(), keys.end(), [](const SoundKey& k) { return k.library_id == 0; }))
    reply[std::string(kScratchListKey)] = loader.scratch_list_mark();
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  for (const auto& t : b) push_unique_text(a, t);
  return a;
}

// Serves a later page from the key list stored under the token, with no new evaluation: total is
// the stored length, and sounds removed since then only show up in vanished. The rows themselves
// are read afresh.
Result<void, CmdError> cursor_page(const QueryEnvironment& env, QueryServices& services, const std::string& cursor,
                                   const SoundQuery& query, const std::vector<std::string>& fields, QueryReply& reply) {
  auto parsed = parse_cursor(cursor);
  ORVANE_TRY(parsed);
  const auto& [token, offset] = *parsed;
  GateHold gate(env.gate);
  auto hit = services.tokens->lookup(token, services.now);
  if (!hit) return unexpected(bad_token_error(hit.error(), token));
  // hit stays in scope to the end and shares the list, so this reference holds even if the store
  // drops the token meanwhile.
  const auto& keys = *hit->keys;
  const std::uint64_t n = keys.size();
  // An offset beyond the list is clamped and gives an empty last page. With 250 keys, offset 200
  // and limit 100, start is 200, end is 300, the page takes 50 keys, and since 300 is not below
  // 250 next_cursor is null.
  const std::uint64_t start = std::min(offset, n);
  const std::uint64_t end = start + query.paging.limit;
  SoundKeys page(keys.begin() + static_cast<std::ptrdiff_t>(start),
                 keys.begin() + static_cast<std::ptrdiff_t>(std::min(end, n)));
  auto loader = SoundRowLoader::load(*services.db, services.scratch);
  ORVANE_TRY(loader);
  loader->keep_only(fields);
  auto rows = loader->rows(page);
  ORVANE_TRY(rows);
  // This takes the store's lock a second time, so the token may have been dropped since the
  // lookup. An empty request then costs the page its input, match and unmatched values but not its
  // rows.
  auto request = services.tokens->request(token).value_or(TokenRequest{});
  SortedJson items = SortedJson::array();
  for (auto& row : *rows) items.push_back(item_json(std::move(row.fields), row.key, request.path_matches, fields));
  SortedJson out;
  out["count"] = items.size();
  out["items"] = std::move(items);
  out["total"] = n;
  auto next = end < n ? format_next_cursor(token, end) : std::nullopt;
  out["next_cursor"] = next ? SortedJson(*next) : SortedJson(nullptr);
  out["token"] = token;
  out["capped"] = end < n;
  out["vanished"] = page.size() - rows->size();
  // The references given, on the command line or as {"ref":…} leaves, that match no sound.
  if (!request.refs.empty() || !request.unmatched.empty()) out["unmatched"] = request.unmatched;
  attach_scratch_list(out, page, *loader);
  attach_warnings(out, loader->take_warnings());
  // The reply is written without the gate, so a slow reader of the output does not hold up
  // writers.
  gate.release();
  return reply.single(out);
}

}  // namespace

// Splits "abc.200" into token abc and offset 200. A missing dot, an empty token, or an offset that
// is empty, has a non-digit or does not fit 64 bits is refused.
Result<std::pair<std::string, std::uint64_t>, CmdError> parse_cursor(std::string_view text) {
  auto refuse = [&] {
    return unexpected(CmdError::make("badArgs", "not a valid --cursor: " + std::string(text))
                          .with_hint("pass the next_cursor value of the previous page"));
  };
  auto dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0) return refuse();
  auto digits = text.substr(dot + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return refuse();
  std::uint64_t offset = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
  if (ec != std::errc() || end != digits.data() + digits.size()) return refuse();
  return std::make_pair(std::string(text.substr(0, dot)), offset);
}

// The counterpart of parse_cursor. With no token there is no stored list to come back to, so there
// is no cursor either.
std::optional<std::string> format_next_cursor(const std::optional<std::string>& token, std::uint64_t offset) {
  if (!token) return std::nullopt;
  return *token + "." + std::to_string(offset);
}

Result<void, CmdError> search_sounds_command(const QueryEnvironment& env, const CmdRequest& request, QueryReply& reply) {
  auto query = build_sound_query(request.refs, request.flags);
  ORVANE_TRY(query);
  auto fields_it = request.flags.find("fields");
  auto fields = parse_fields_option(fields_it == request.flags.end() ? std::vector<std::string>{} : fields_it->second);
  ORVANE_TRY(fields);
  const bool summary = request.flags.count("summary") > 0;
  auto services = env.services();
  ORVANE_TRY(services);
  // A cursor page uses the stored list, so everything below, the summary included, is skipped.
  if (query->paging.cursor) return cursor_page(env, *services, *query->paging.cursor, *query, *fields, reply);

  GateHold gate(env.gate);
  // With --summary the figures of every matched sound are read from the index
  // before the evaluation lets it go.
  SoundFigures figures;
  // Stays empty without --summary. The lambda refers to figures, which is declared first and so
  // outlives it.
  WhileIndexHeld read_figures;
  if (summary)
    read_figures = [&](search_index::IndexAccess& access, const search_index::RowSet& rows, const Evaluation&) {
      return read_index_figures(access, rows, figures);
    };
  auto evaluation = evaluate_sound_query(*services, *query, read_figures);
  ORVANE_TRY(evaluation);
  // The token store and this function share one list. evaluation->keys is moved from here on, so
  // later code must read keys.
  auto shared_keys = std::make_shared<const SoundKeys>(std::move(evaluation->keys));
  const SoundKeys& keys = *shared_keys;
  // unmatched and path_matches are copied, not moved, because this reply still needs them.
  TokenRequest token_request{request.refs, evaluation->unmatched, evaluation->path_matches, token_request_flags(request.flags)};
  const std::uint64_t generation = env.index_generation ? env.index_generation() : 0;
  auto token = services->tokens->issue(shared_keys, generation, evaluation->ordered, std::move(token_request), services->now);
  // Having no token is not a failure: the result is still returned, with a warning and with token
  // and next_cursor null, and only paging and reuse are lost.
  if (!token) {
    const auto cost = ResultTokenStore::cost_of(keys.size());
    logging::warn("orvane::cli", "CLI: 結果が大きすぎて結果トークンに保存できません (token なしで返します) bytes={} budget={}", cost,
                  services->tokens->budget());
    push_unique_text(evaluation->warnings,
                     "the result is too large to keep as a token (" + std::to_string(cost) + " bytes, over the budget of " +
                         std::to_string(services->tokens->budget()) +
                         " bytes), so token and next_cursor are null; narrow the search to page through it or to use result:");
  }
  auto loader = SoundRowLoader::load(*services->db, services->scratch);
  ORVANE_TRY(loader);
  loader->keep_only(*fields);

  const std::uint64_t m = keys.size();
  SortedJson common;
  if (summary) {
    // Over every matched sound, not only the page.
    auto counted = summarize_search_result(*services, figures, keys);
    ORVANE_TRY(counted);
    common["summary"] = std::move(*counted);
    for (auto& w : figures.warnings) push_unique_text(evaluation->warnings, std::move(w));
  }
  attach_scratch_list(common, keys, *loader);
  // After a similarity ranking keys may already be cut to the limit, so the report's own total is
  // used: 1200 ranked sounds with a limit of 50 give 50 keys but a total of 1200.
  common["total"] = evaluation->similar ? evaluation->similar->total : m;
  if (evaluation->excluded_by_similarity) common["excluded_by_similarity"] = *evaluation->excluded_by_similarity;
  bool similar_capped = false;
  if (const auto& similar = evaluation->similar) {
    SortedJson hits = SortedJson::array();
    for (const auto& [seeds, files] : similar->seed_hits) hits.push_back({{"files", files}, {"seed_hits", seeds}});
    common["seed_hits"] = std::move(hits);
    common["unanalyzed"] = similar->unanalyzed;
    if (similar->seeds_skipped > 0) common["seeds_skipped"] = similar->seeds_skipped;
    similar_capped = similar->capped;
  }
  common["token"] = token ? SortedJson(*token) : SortedJson(nullptr);
  if (!request.refs.empty() || !evaluation->unmatched.empty()) common["unmatched"] = evaluation->unmatched;
  const bool uses_token = query_uses_result_token(query->condition);

  if (!query->paging.all) {
    const std::uint64_t limit = query->paging.limit;
    const std::uint64_t n = std::min(limit, m);
    auto rows = loader->rows(SoundKeys(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n)));
    ORVANE_TRY(rows);
    // Two losses are added: keys on this page whose row is gone, and those the evaluation had
    // already counted. With 100 keys, 97 rows and 2 from the evaluation the result is 5.
    const std::uint64_t vanished = n - rows->size() + evaluation->vanished;
    SortedJson items = SortedJson::array();
    for (auto& row : *rows) items.push_back(item_json(std::move(row.fields), row.key, evaluation->path_matches, *fields));
    SortedJson out = common;
    out["count"] = items.size();
    out["items"] = std::move(items);
    auto next = m > limit ? format_next_cursor(token, limit) : std::nullopt;
    out["next_cursor"] = next ? SortedJson(*next) : SortedJson(nullptr);
    out["capped"] = m > limit || similar_capped;
    if (vanished > 0 || uses_token) out["vanished"] = vanished;
    attach_warnings(out, joined(evaluation->warnings, loader->take_warnings()));
    gate.release();
    return reply.single(out);
  }

  // From here each batch takes the gate itself. Holding it over the whole stream would keep
  // writers out until the last item was sent.
  gate.release();
  reply.start_list();
  const SlotMask keep = loader->wanted_slots() | slot_mask({"input", "match"});
  std::uint64_t vanished = evaluation->vanished;
  // A paths or ids listing: each batch written as one text, with no record per item.
  const bool where_only = loader->lists_only_where() && evaluation->path_matches.empty();
  // A few batches are read ahead on a thread of their own, so that the
  // catalogue is read while the items before are written and sent.
  if (where_only) {
    struct ReadBatch {
      SoundKeys keys;
      WhereRows rows;
    };
    // Rounded up: 2500 keys make three batches, the last with 500.
    const std::size_t batches = (keys.size() + kStreamBatch - 1) / kStreamBatch;
    // The callback reads on the other thread while this one formats earlier batches with the same
    // loader, so read_where_rows and write_where_items must not change state they share. keys,
    // loader and env are captured by reference and outlive ahead.
    ReadAhead<ReadBatch> ahead(batches, kBatchesAhead, [&](std::size_t i) -> Result<ReadBatch, CmdError> {
      const std::size_t start = i * kStreamBatch, end = std::min(keys.size(), start + kStreamBatch);
      ReadBatch batch{SoundKeys(keys.begin() + static_cast<std::ptrdiff_t>(start), keys.begin() + static_cast<std::ptrdiff_t>(end)), {}};
      GateHold batch_gate(env.gate);
      auto read = loader->read_where_rows(batch.keys, batch.rows);
      batch_gate.release();
      ORVANE_TRY(read);
      return batch;
    });
    ItemTexts texts;
    while (auto batch = ahead.next()) {
      // A failed batch ends the command when items may already have been sent, and end_meta is
      // then not called.
      ORVANE_TRY(*batch);
      texts.clear();
      loader->write_where_items((*batch)->keys, (*batch)->rows, texts);
      // ends has one entry per item written, so the difference is the number of keys without a
      // row.
      vanished += (*batch)->keys.size() - texts.ends.size();
      ORVANE_TRY(reply.item_texts(texts.joined, texts.ends));
    }
  }
  for (std::size_t start = 0; !where_only && start < keys.size(); start += kStreamBatch) {
    const auto end = std::min(keys.size(), start + kStreamBatch);
    SoundKeys batch(keys.begin() + static_cast<std::ptrdiff_t>(start), keys.begin() + static_cast<std::ptrdiff_t>(end));
    GateHold batch_gate(env.gate);
    auto rows = loader->text_rows(batch);
    batch_gate.release();
    ORVANE_TRY(rows);
    vanished += batch.size() - rows->size();
    // Written straight as text: a JSON value per item would cost more than reading it.
    for (auto& row : *rows)
      if (auto sent = reply.item_text(item_text(row.fields, row.key, evaluation->path_matches, keep)); !sent) return sent;
  }
  // vanished and the loader's warnings are complete only once every batch has been read, so they
  // go out after the items.
  SortedJson end = common;
  end["next_cursor"] = nullptr;
  end["capped"] = similar_capped;
  if (vanished > 0 || uses_token) end["vanished"] = vanished;
  attach_warnings(end, joined(evaluation->warnings, loader->take_warnings()));
  reply.end_meta(end);
  return {};
}

}  // namespace orvane::cli::queries
