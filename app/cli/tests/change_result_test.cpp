// The common result object of changing commands.
#include "cli/change_result.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

// Checks the JSON made from a ChangeResult: a default one still gives all eight keys, with zeros
// and empty arrays, and set fields appear under their own names.
TEST(ChangeResult, ObjectKeysAndValues) {
  ChangeResult empty;
  EXPECT_EQ(dump_compact(mutation_result_json(empty)),
            R"({"auto_detached":0,"changed":0,"dry_run":false,"failed":[],"matched":0,"renamed":[],"unchanged":0,"undo_available":false})");
  ChangeResult r;
  r.changed = 5;
  r.dry_run = true;
  // The braces hold ref, code and message in that order; the JSON lists the keys alphabetically.
  r.failed = {{"library:#3", "internal", "m"}};
  r.renamed = {{"a", "a (1)"}};
  auto o = mutation_result_json(r);
  EXPECT_EQ(dump_compact(o["failed"]), R"([{"code":"internal","message":"m","ref":"library:#3"}])");
  EXPECT_EQ(o["changed"], 5);
  EXPECT_EQ(o["dry_run"], true);
  EXPECT_EQ(o["undo_available"], false) << "only the runner says an undo step exists";
}

}  // namespace
}  // namespace orvane::cli
