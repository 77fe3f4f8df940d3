// A list of sound references into a set: what each one names is gathered
// first, and every library sound of the whole list is then found in the index
// in one walk of its rows. A piped list of 100,000 ids costs one walk, not one
// walk per id.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "eval_context.h"
#include "search_index/column_store.h"

namespace orvane::cli::queries {
namespace {

// How many references are gathered between two looks at whether the reader
// has gone.
constexpr std::size_t kStopCheckEvery = 1024;

// One reference: its library sounds (distinct keys, as indexes into the
// list's distinct keys) and what it names outside the index.
struct Named {
  std::size_t first = 0, last = 0;  // its slice of `Gathered::slots`
  SoundSet direct;                  // scratch items, and the sounds of a result token
  bool path_by_identity = false;
  bool is_path = false;
};

struct Gathered {
  std::vector<Named> named;
  std::vector<std::uint32_t> slots;      // per reference, the distinct keys it names
  std::vector<search_index::FileKey> distinct;
  std::unordered_map<SoundKey, std::uint32_t, SoundKeyHash> slot_of;

  void add_key(const SoundKey& key) {
    auto [at, made] = slot_of.try_emplace(key, static_cast<std::uint32_t>(distinct.size()));
    if (made) distinct.push_back({key.library_id, key.file_id});
    slots.push_back(at->second);
  }
};

Result<void, CmdError> gather_app_set(EvalContext& context, const AppSetRef& app, Gathered& gathered, Named& named) {
  Result<SoundKeys, CmdError> keys = SoundKeys{};
  if (app.checked) {
    keys = checked_list_keys(context);
  } else {
    auto selected = context.window_selection();
    if (!selected) return unexpected(std::move(selected.error()));
    keys = **selected;
  }
  ORVANE_TRY(keys);
  std::unordered_set<std::uint32_t> scratch_ids;
  bool scratch_read = false;
  for (const auto& key : *keys) {
    if (key.library_id != 0) {
      gathered.add_key(key);
      continue;
    }
    if (!scratch_read) {
      auto items = context.scratch_items();
      ORVANE_TRY(items);
      for (const auto& item : **items) scratch_ids.insert(item.id);
      scratch_read = true;
    }
    if (scratch_ids.count(static_cast<std::uint32_t>(key.file_id))) named.direct.scratch.insert(static_cast<std::uint32_t>(key.file_id));
  }
  return {};
}

Result<Gathered, CmdError> gather(EvalContext& context, const std::vector<SoundRef>& refs) {
  Gathered gathered;
  gathered.named.resize(refs.size());
  std::unordered_map<std::string_view, std::int32_t> library_of_uuid;
  for (std::size_t i = 0; i < refs.size(); ++i) {
    if (i % kStopCheckEvery == 0) ORVANE_TRY(context.check_stop());
    const SoundRef& ref = refs[i];
    Named& named = gathered.named[i];
    named.first = gathered.slots.size();
    if (auto* file = std::get_if<FileRef>(&ref)) {
      if (library_of_uuid.empty()) {
        auto libraries = context.libraries();
        ORVANE_TRY(libraries);
        for (const auto& library : **libraries)
          library_of_uuid.emplace(library.uuid, static_cast<std::int32_t>(library.id));
      }
      if (auto it = library_of_uuid.find(file->library_uuid); it != library_of_uuid.end())
        gathered.add_key({it->second, file->file_id});
    } else if (auto* scratch = std::get_if<ScratchRef>(&ref)) {
      auto items = context.scratch_items();
      ORVANE_TRY(items);
      if (!scratch->list_mark.empty() && scratch->list_mark != scratch_list_mark_of(**items))
        return unexpected(stale_position_error(*scratch));
      if (scratch->number <= (*items)->size()) named.direct.scratch.insert((**items)[scratch->number - 1].id);
    } else if (auto* path = std::get_if<PathRef>(&ref)) {
      named.is_path = true;
      auto found = resolve_seed_path(context, path->path);
      ORVANE_TRY(found);
      if (*found) {
        named.path_by_identity = (*found)->by_identity;
        for (const auto& key : (*found)->keys) gathered.add_key(key);
      }
    } else if (auto* app = std::get_if<AppSetRef>(&ref)) {
      ORVANE_TRY(gather_app_set(context, *app, gathered, named));
    } else {
      auto set = evaluate_token(context, std::get<ResultRef>(ref).token);
      ORVANE_TRY(set);
      named.direct = std::move(*set);
    }
    named.last = gathered.slots.size();
  }
  return gathered;
}

}  // namespace

Result<SoundSet, CmdError> evaluate_refs(EvalContext& context, const std::vector<SoundRef>& refs, bool positive) {
  auto gathered = gather(context, refs);
  ORVANE_TRY(gathered);
  auto found = context.rows_for_keys(gathered->distinct);
  ORVANE_TRY(found);
  ORVANE_TRY(context.check_stop());
  std::vector<bool> held(gathered->distinct.size(), false);
  for (const auto& [row, slot] : found->position_of_row) held[slot] = true;

  SoundSet out;
  out.rows = std::move(found->rows);
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const SoundRef& ref = refs[i];
    const Named& named = gathered->named[i];
    const auto begin = gathered->slots.begin() + static_cast<std::ptrdiff_t>(named.first);
    const auto end = gathered->slots.begin() + static_cast<std::ptrdiff_t>(named.last);
    const bool in_index = std::any_of(begin, end, [&](std::uint32_t slot) { return held[slot]; });
    // The first path that names a sound is the one its row reports.
    if (named.is_path && positive && in_index)
      for (auto slot = begin; slot != end; ++slot) {
        const auto& key = gathered->distinct[*slot];
        context.path_matches.emplace(SoundKey{key.library_id, key.file_id},
                                     PathMatch{std::get<PathRef>(ref).path, !named.path_by_identity});
      }
    // A path, an id or a position that names nothing is judged as such; the
    // Checked list, the selection and a result token exist however empty.
    if (!in_index && named.direct.rows.isEmpty() && named.direct.scratch.empty()) {
      const bool exists = std::holds_alternative<AppSetRef>(ref) || std::holds_alternative<ResultRef>(ref);
      ORVANE_TRY(context.selects_nothing(sound_ref_text(ref),
                                         exists ? EvalContext::Standing::Empty : EvalContext::Standing::NamesNothing,
                                         positive, true));
    }
    out.unite(named.direct);
  }
  return out;
}

}  // namespace orvane::cli::queries
