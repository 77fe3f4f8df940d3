// The reply and summary of the sound updates.
#include <algorithm>
#include <set>

#include "cli_queries/evaluation.h"
#include "cli_queries/sound_rows.h"
#include "cli_tree/left_out_libraries.h"
#include "cli_verbs/sound_update_run.h"
#include "search_index/live_reads.h"

namespace orvane::cli_verbs {
namespace {

namespace q = queries;
using Key = std::pair<std::uint32_t, std::int64_t>;

// Reads a count whether the JSON holds it as signed or unsigned. A negative number or a value of
// another type counts as 0, so the summary can be built from any result.
std::uint64_t count_of(const SortedJson& value) {
  return value.is_number_unsigned() ? value.get<std::uint64_t>()
         : value.is_number_integer() && value.get<std::int64_t>() >= 0 ? static_cast<std::uint64_t>(value.get<std::int64_t>())
                                                                        : 0;
}

std::string library_ref(std::uint32_t library_id) { return "library:#" + std::to_string(library_id); }

// The code and message of a library that could not be written.
std::pair<std::string, std::string> failure_words(const FailedLibrary& failure) {
  return cli::tree::library_failure_words(failure.error);
}

}  // namespace

// The name map may be empty or lack the library, for example when the library list could not be
// loaded. The entry then says library:#7 in place of a name.
SortedJson failed_library_entry(const FailedLibrary& failure, const LibraryNames& names) {
  auto it = names.find(failure.library_id);
  auto [code, message] = failure_words(failure);
  return SortedJson{{"code", code},
                    {"library", it != names.end() ? it->second : library_ref(failure.library_id)},
                    {"message", message}};
}

std::vector<SortedJson> failed_libraries_of_kind(const std::vector<SoundOpResult>& ops, SoundOpKind kind,
                                                 const LibraryNames& names) {
  std::vector<SortedJson> out;
  for (const auto& op : ops)
    if (op.kind == kind)
      for (const auto& f : op.failed) out.push_back(failed_library_entry(f, names));
  return out;
}

// Works from the finished reply, so the line agrees with what the caller receives. Fields that are
// absent or of another type are shown as 0.
std::string sound_update_summary(const SortedJson& result) {
  std::uint64_t matched = 0, changed = 0, failed = 0;
  if (result.is_object()) {
    if (result.contains("matched")) matched = count_of(result["matched"]);
    if (result.contains("changed")) changed = count_of(result["changed"]);
    if (result.contains("failed_libraries") && result["failed_libraries"].is_array()) failed = result["failed_libraries"].size();
  }
  return "matched=" + std::to_string(matched) + " changed=" + std::to_string(changed) +
         " failed_libraries=" + std::to_string(failed);
}

// Builds the answer from the change records of each operation, for a dry run and a real one alike:
// the preview fills the same records that a real change returns. Counts come first, then the
// warnings, then either the per-kind lists for several sounds or the before and after of a single
// one.
Result<SortedJson, CmdError> sound_update_reply(mut::Db& db, search_index::SearchIndexState& index, const ReplyInput& in) {
  // A set, because one sound can appear in several records. A sound that loses one tag, gains
  // another and gets a rating is one changed sound.
  std::set<Key> changed;
  std::uint64_t attached = 0, detached = 0, auto_detached = 0, rating_set = 0;
  std::vector<FailedLibrary> failed_once;  // the first failure of each library
  for (const auto& op : in.ops) {
    if (const auto* tags = std::get_if<mut::TagChanges>(&op.record)) {
      for (const auto& c : tags->changes) {
        changed.insert({static_cast<std::uint32_t>(c.library_id), c.file_id});
        // A detachment inside the AddTags operation is a parent or child tag that gave way to the
        // added one, so it is counted apart from the removals that were asked for.
        if (c.attached) ++attached;
        else if (op.kind == SoundOpKind::AddTags) ++auto_detached;
        else ++detached;
      }
    } else if (const auto* ratings = std::get_if<mut::Ratings>(&op.record)) {
      for (const auto& c : ratings->changes) changed.insert({c.library_id, c.file_id});
      rating_set += ratings->changes.size();
    }
    // A library that fails in both the tag and the rating operation is kept once, with the error
    // of the first. The top-level failure lists and the summary's count rest on this.
    for (const auto& f : op.failed)
      if (std::none_of(failed_once.begin(), failed_once.end(), [&](const FailedLibrary& seen) { return seen.library_id == f.library_id; }))
        failed_once.push_back(f);
  }
  auto library_failed = [&](std::uint32_t id) {
    return std::any_of(failed_once.begin(), failed_once.end(), [&](const FailedLibrary& f) { return f.library_id == id; });
  };
  const std::set<q::SoundKey> missing(in.not_in_index.begin(), in.not_in_index.end());
  // Keys given twice fall together, and sounds no longer in the index are left out, so the total
  // below covers distinct sounds that could have been changed.
  std::set<Key> targets;
  for (const auto& k : in.plan.keys)
    if (!missing.count(k)) targets.insert({static_cast<std::uint32_t>(k.library_id), k.file_id});
  std::uint64_t failed_unchanged = 0;
  // A sound counts as failed if its library failed and nothing in it changed. One whose tags were
  // written before its rating failed is in `changed` and is not counted here.
  for (const auto& k : targets)
    if (!changed.count(k) && library_failed(k.first)) ++failed_unchanged;
  const std::uint64_t total = targets.size();
  // With 10 targets, 6 changed and 2 failed, 2 are unchanged. The comparison comes first because
  // the values are unsigned and a negative difference would wrap to a huge number.
  const std::uint64_t unchanged = total >= changed.size() + failed_unchanged ? total - changed.size() - failed_unchanged : 0;

  SortedJson failed = SortedJson::array(), failed_libraries = SortedJson::array();
  for (const auto& f : failed_once) {
    auto [code, message] = failure_words(f);
    failed.push_back({{"code", code}, {"message", message}, {"ref", library_ref(f.library_id)}});
    failed_libraries.push_back(failed_library_entry(f, in.names));
  }
  // Capped at the matched count so that the subtraction below cannot go under zero. With 5 matched
  // and 2 gone from the index, the reply says matched 3.
  const std::uint64_t unmatched = std::min<std::uint64_t>(missing.size(), in.plan.matched);
  SortedJson out{{"matched", in.plan.matched - unmatched},
                 {"changed", changed.size()},
                 {"unchanged", unchanged},
                 {"failed", std::move(failed)},
                 {"renamed", SortedJson::array()},
                 {"auto_detached", auto_detached},
                 {"undo_available", false},
                 {"dry_run", in.dry_run},
                 {"failed_libraries", std::move(failed_libraries)}};
  std::vector<std::string> warnings = in.plan.warnings;
  // References that named no sound, and sounds found by the query but gone
  // from the index by now (a rebuild ran): said so, never passed off as
  // matched and unchanged.
  for (auto& text : q::unmatched_warnings(in.plan.unmatched)) warnings.push_back(std::move(text));
  if (unmatched > 0)
    warnings.push_back(std::to_string(unmatched) + (unmatched == 1 ? " sound is" : " sounds are") +
                       " not in the search index any more and " + (unmatched == 1 ? "was" : "were") +
                       " not changed; search again and retry");
  // Adds the sounds that left the index to the references that named none. The field is absent
  // when both are zero.
  if (unmatched + in.plan.unmatched.size() > 0) out["unmatched"] = unmatched + in.plan.unmatched.size();
  if (!warnings.empty()) out["warnings"] = warnings;

  // Each library once in a list, the tag list's removals after its additions.
  auto add_unseen = [](SortedJson& list, std::vector<SortedJson> entries) {
    for (auto& entry : entries)
      if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(std::move(entry));
  };
  // For several sounds, a section appears when its change was asked for, even if its counts are
  // all zero, so a caller can tell "nothing to do" from "not requested".
  if (!in.plan.single) {
    if (in.plan.has_rating) {
      SortedJson list = SortedJson::array();
      add_unseen(list, failed_libraries_of_kind(in.ops, SoundOpKind::Rating, in.names));
      out["rating"] = SortedJson{{"set", rating_set}, {"failed_libraries", std::move(list)}};
    }
    if (!in.plan.add_tag_ids.empty() || !in.plan.remove_tag_ids.empty()) {
      SortedJson list = SortedJson::array();
      add_unseen(list, failed_libraries_of_kind(in.ops, SoundOpKind::AddTags, in.names));
      add_unseen(list, failed_libraries_of_kind(in.ops, SoundOpKind::RemoveTags, in.names));
      out["tags"] = SortedJson{
          {"attached", attached}, {"detached", detached}, {"auto_detached", auto_detached}, {"failed_libraries", std::move(list)}};
    }
    return out;
  }
  // From here on there is one sound to describe. Without a key the common fields are the whole
  // reply.
  if (in.plan.keys.empty()) return out;

  const q::SoundKey first = in.plan.keys.front();
  auto loader = q::SoundRowLoader::load(db, nullptr);
  ORVANE_TRY(loader);
  loader->keep_only({"id", "path", "rating"});
  auto rows = loader->rows({first});
  ORVANE_TRY(rows);
  const SortedJson row = rows->empty() ? SortedJson::object() : rows->front().fields;
  // The row can be missing, or lack a field. The keys are still written, as null, so the shape of
  // the reply stays the same.
  out["id"] = row.contains("id") ? row["id"] : SortedJson(nullptr);
  out["path"] = row.contains("path") ? row["path"] : SortedJson(nullptr);
  if (in.plan.has_rating) {
    // The record is preferred to the stored row: in a dry run the row does not have the new rating
    // yet, and after a real change it no longer tells the old one. With no record, as when the
    // rating was already right or its library failed, before and after both show the stored value.
    std::optional<std::pair<int, int>> change;
    for (const auto& op : in.ops)
      if (const auto* r = std::get_if<mut::Ratings>(&op.record); r && !r->changes.empty() && !change)
        change = std::pair<int, int>{r->changes.front().old_rating, r->changes.front().new_rating};
    const int stored = row.contains("rating") && row["rating"].is_number_integer() && row["rating"].get<std::int64_t>() >= 0 &&
                               row["rating"].get<std::int64_t>() <= 255
                           ? row["rating"].get<int>()
                           : 0;
    out["rating"] = SortedJson{{"before", change ? change->first : stored}, {"after", change ? change->second : stored}};
  }
  std::map<std::uint32_t, std::string> paths;
  {
    // The index is held for reading just inside this block, long enough to look up the paths of
    // the tags in the records.
    auto access = index.read();
    if (!access) return unexpected(CmdError::make("internal", "rebuild guard poisoned (read): " + access.error()));
    std::vector<std::uint32_t> tag_ids;
    for (const auto& op : in.ops)
      if (const auto* t = std::get_if<mut::TagChanges>(&op.record))
        for (const auto& c : t->changes) tag_ids.push_back(static_cast<std::uint32_t>(c.tag_id));
    auto known = search_index::tag_paths(*access, tag_ids);
    if (!known) return unexpected(CmdError::make("internal", known.error()));
    paths = std::move(*known);
  }
  SortedJson added = SortedJson::array(), removed = SortedJson::array();
  for (const auto& op : in.ops)
    if (const auto* t = std::get_if<mut::TagChanges>(&op.record))
      for (const auto& c : t->changes) {
        // A tag the index has no path for is still reported, as tag:#12 for id 12. The removed
        // list also holds the parent or child tags that an added tag pushed out.
        auto it = paths.find(static_cast<std::uint32_t>(c.tag_id));
        std::string path = it != paths.end() ? it->second : "tag:#" + std::to_string(c.tag_id);
        (c.attached ? added : removed).push_back(std::move(path));
      }
  out["tags_added"] = std::move(added);
  out["tags_removed"] = std::move(removed);
  return out;
}

}  // namespace orvane::cli_verbs
