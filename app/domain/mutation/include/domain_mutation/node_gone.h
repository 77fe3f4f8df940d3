#pragma once
// What every face says of an id that names no node of the user's trees now
// (deleted from another face meanwhile, or never made): one sentence, so the
// window, the command line and the assistant give the same answer.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::mutation {

// The user's word for a kind word of the trees ("collection" and "smart" are
// both a collection, "collection_folder" and "folder" a collection folder).
std::string_view node_noun(std::string_view kind);

// "no collection has the id 7: it no longer exists, or never did".
std::string gone_node_text(std::string_view noun, std::uint32_t id);

// Nothing when `id` names a node of `kind` ("collection", which holds smart
// collections and pins too, "collection_folder", "tag", "library",
// "organizing_folder") now; else the sentence above, or the database's
// failure. Every window command taking a node id the window may still show
// asks it first.
[[nodiscard]] Result<void, std::string> refuse_gone_node(infra::database::Db& db, std::string_view kind,
                                                         std::uint32_t id);

}  // namespace orvane::domain::mutation
