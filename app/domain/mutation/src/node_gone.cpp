/*
 * Refuses work on a node whose name lookup by kind and id finds nothing, and words the message for
 * it.
 */
#include "domain_mutation/node_gone.h"

#include "domain_mutation/node_rename.h"

namespace orvane::domain::mutation {

std::string_view node_noun(std::string_view kind) {
  if (kind == "collection" || kind == "smart") return "collection";
  if (kind == "collection_folder" || kind == "folder") return "collection folder";
  if (kind == "organizing_folder") return "library folder";
  if (kind == "library_set") return "library set";
  // Other words come back as the caller's own view, so the result is valid only as long as that
  // text.
  return kind;  // "tag", "library"
}

std::string gone_node_text(std::string_view noun, std::uint32_t id) {
  return "no " + std::string(noun) + " has the id " + std::to_string(id) + ": it no longer exists, or never did";
}

Result<void, std::string> refuse_gone_node(infra::database::Db& db, std::string_view kind, std::uint32_t id) {
  auto node = read_node_name(db, kind, id);
  if (!node) return unexpected(node.error().display());
  // A failed read was reported above in the database's words; a missing tag 7 starts "no tag has
  // the id 7".
  if (!*node) return unexpected(gone_node_text(node_noun(kind), id));
  return {};
}

}  // namespace orvane::domain::mutation
