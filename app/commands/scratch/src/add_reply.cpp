// The reply of scratch_add.
#include "commands_scratch/register.h"
#include "domain_scratch/add_pipeline.h"

namespace orvane::commands::scratch {

namespace ds = domain::scratch;

// Turns the counts of a finished import into the JSON object that answers the caller. Each key but
// `refused` is present in every reply, with null standing for an abort that did not happen;
// `refused` is left out when its list is empty, so a reader must allow for its absence.
json::Json scratch_add_reply(const ds::ScratchAddCounts& c) {
  json::Json reply = json::Json::object();
  reply["added"] = c.added;
  reply["updated"] = c.updated;
  reply["existing"] = c.existing;
  reply["skippedInLibrary"] = c.skipped_in_library;
  reply["failed"] = c.failed;
  reply["failedInUse"] = c.failed_in_use;
  reply["rangeFallback"] = c.range_fallback;
  reply["capped"] = c.capped;
  reply["aborted"] = c.aborted ? json::Json(*c.aborted) : json::Json(nullptr);
  // The kind travels as the text abort_kind_text gives, and the optional is tested before it is
  // read.
  reply["abortedKind"] = c.aborted_kind ? json::Json(std::string(ds::abort_kind_text(*c.aborted_kind))) : json::Json(nullptr);
  reply["sourceDeleted"] = c.source_deleted;
  reply["rangeCapped"] = c.range_capped;
  if (!c.refused.empty()) {
    // Only when files were refused as audio: the first of them, with why.
    json::Json refused = json::Json::array();
    for (const auto& f : c.refused) {
      json::Json item = json::Json::object();
      item["path"] = f.path;
      item["reason"] = f.reason;
      refused.push_back(std::move(item));
    }
    reply["refused"] = std::move(refused);
  }
  return reply;
}

}  // namespace orvane::commands::scratch
