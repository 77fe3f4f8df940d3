#pragma once
// What every face says of an id that names no node of the user's trees now
// (deleted from another face meanwhile, or never made): one sentence, so the
// window, the command line and the assistant give the same answer.
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::domain::mutation {

// The user's word for a kind word of the trees ("collection" and "smart" are
// both a collection, "collection_folder" and "folder" a collection folder).
std::string_view node_noun(std::string_view kind);

// "no collection has the id 7: it no longer exists, or never did".
std::string gone_node_text(std::string_view noun, std::uint32_t id);

}  // namespace orvane::domain::mutation
