// The result object of changing commands.
#include "cli/change_result.h"

namespace orvane::cli {

SortedJson mutation_result_json(const ChangeResult& r) {
  SortedJson o = SortedJson::object();
  o["matched"] = r.matched;
  o["changed"] = r.changed;
  o["unchanged"] = r.unchanged;
  SortedJson failed = SortedJson::array();
  for (const auto& f : r.failed) failed.push_back({{"ref", f.ref}, {"code", f.code}, {"message", f.message}});
  o["failed"] = failed;
  SortedJson renamed = SortedJson::array();
  for (const auto& e : r.renamed) renamed.push_back({{"from", e.from}, {"to", e.to}});
  o["renamed"] = renamed;
  o["auto_detached"] = r.auto_detached;
  o["undo_available"] = false;
  o["dry_run"] = r.dry_run;
  return o;
}

std::string_view log_name(SoundChangeKind kind) {
  switch (kind) {
    case SoundChangeKind::RemoveTags: return "RemoveTags";
    case SoundChangeKind::AddTags: return "AddTags";
    case SoundChangeKind::Rating: return "Rating";
  }
  return "Rating";
}

std::vector<SortedJson> failed_libraries_of_kind(const std::vector<SoundUpdateOutcome>& outcomes, SoundChangeKind kind,
                                                 const std::map<std::uint32_t, std::string>& names) {
  std::vector<SortedJson> out;
  for (const auto& outcome : outcomes) {
    if (outcome.kind != kind) continue;
    for (auto id : outcome.failed_library_ids) {
      auto name = names.find(id);
      out.push_back({{"library", name != names.end() ? name->second : "library:#" + std::to_string(id)},
                     {"code", "internal"},
                     {"message", "could not write to this library's database"}});
    }
  }
  return out;
}

}  // namespace orvane::cli
