// The result object of changing commands.
#include "cli/change_result.h"

namespace orvane::cli {

// Builds the JSON reply of a change from its counts and lists; failed and renamed stay arrays even
// when empty.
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
  // ChangeRunner::run settles this after the change, and only in results that already hold the
  // key.
  o["undo_available"] = false;
  o["dry_run"] = r.dry_run;
  return o;
}

}  // namespace orvane::cli
