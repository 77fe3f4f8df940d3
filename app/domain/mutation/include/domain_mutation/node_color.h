#pragma once
// Giving a tag, a collection or a collection folder a colour of its own, or
// taking it off (inherit): the window's colour commands, which no other face
// offers, so nothing is journalled. The colour is checked here too, so no
// caller can store one the tree cannot draw. A tag's colour reaches the live
// index's tag definitions; where the index cannot follow, the old colour is
// put back. The caller holds the index's rebuild lock for a tag.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_announcer.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct NodeColorRequest {
  std::string kind;                  // "tag", "collection" (any list row) or "collection_folder"
  std::uint32_t id = 0;
  std::optional<std::string> color;  // none: inherit
  ChangeAnnouncer* announcer = nullptr;  // told once the colour is written and followed
};

enum class NodeColorStage {
  Refused,  // a colour or kind that cannot be stored: nothing written
  Gone,     // no tag has the id: nothing written
  Write,    // the catalogue could not be read or written
  Index,    // the live index could not follow: the old colour was put back
};

struct NodeColorFailure {
  NodeColorStage stage = NodeColorStage::Write;
  std::string reason;
};

struct NodeColorOutcome {
  // False only for a collection or folder id that names nothing: nothing was
  // written, yet the change is told, as the collection tree expects.
  bool found = true;
};

// `index` is read for a tag only (it may be null otherwise).
[[nodiscard]] Result<NodeColorOutcome, NodeColorFailure> set_node_color(infra::database::Db& db,
                                                                       search_index::SearchIndexState* index,
                                                                       const NodeColorRequest& request);

}  // namespace orvane::domain::mutation
