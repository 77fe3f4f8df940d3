#pragma once
// Renaming one node of the user's trees (a tag, a collection, a folder, a
// library, a library set): the one writer behind the window's commands, the
// command line's tree changes, the assistant's rename tools and their
// batches. The caller checks the name's form by its own rules and words its
// own refusals; this refuses a name another node already has where the kind
// keeps names unique (ignoring case), and writes the name only while the node
// still has the one the caller read, both under the one connection lock, so
// no other writer can slip a clashing name in between. It journals the change
// as the caller asks, brings the live index along (tags, library names) and
// takes the name back when that fails. What a face does differently is an
// option: the window journals nothing, a single tool journals a change of its
// own, a tree change journals one numbered step and brings the index along
// itself once the whole change is in. The caller announces the change
// afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/change_journal.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct NodeRenameRequest {
  std::string
      kind;  // as the journal's records name it: "tag", "collection", "folder", "library", …
  std::uint32_t id = 0;
  std::string uuid;      // may be empty only when nothing is journalled
  std::string old_name;  // the name the caller read
  std::string new_name;
  // Off where the caller chose a free name for another place (a move renames
  // under the old parent before the node goes to the new one), and for the
  // window's library and organizing-folder renames, which let names repeat.
  bool refuse_clash = true;
};

struct NodeRenameOutcome {
  std::optional<NodeRename> record;  // none: the node had the new name already
  bool undo_step_made = false;       // ChangeJournal::OwnChange
};

enum class NodeRenameStage {
  Journal,  // the journal could not be begun, written or finished
  Write,    // the catalogue refused the name or could not be written
  Gone,     // the node was removed or renamed meanwhile: nothing written
  Clash,    // another node has the name (ignoring case) where names are unique
  Index,    // the live index could not follow: the name was taken back
  Refused,  // the name breaks the kind's limit: nothing written; `error` (Invalid) and `reason` say which
};

struct NodeRenameFailure {
  NodeRenameStage stage = NodeRenameStage::Write;
  MutError error;
  std::string reason;    // for the caller's wording and the log
  bool partial = false;  // a step's name stays written and could not be taken back
  std::optional<std::uint32_t> clashing_id;  // NodeRenameStage::Clash: the node that has the name
};

// A node's uuid (empty when it has none) and name by its id, as a face that
// renames by id reads them before asking for the rename; none when it is gone.
struct NodeName {
  std::string uuid;
  std::string name;
};
[[nodiscard]] Result<std::optional<NodeName>, DbError> read_node_name(Db& db, std::string_view kind,
                                                                     std::uint32_t id);

// `index` may be null for a step (its runner brings the index along) and for
// a kind the index does not hold (collections, folders).
[[nodiscard]] Result<NodeRenameOutcome, NodeRenameFailure> rename_node(
    Db& db, search_index::SearchIndexState* index, const NodeRenameRequest& request,
    const Journalling& journalling);

}  // namespace orvane::domain::mutation
