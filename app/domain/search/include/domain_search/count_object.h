#pragma once
// A JSON object of counts keyed by id, for the facet replies. Their folder
// counts can name tens of thousands of folders, and an ordered object finds a
// key by walking its members, so filling one key by key costs the square of
// the folder count; the ids come unique and in order already, so the members
// are appended as they come, with no look-up.
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace orvane::domain::search {

template <typename Json>
Json count_object(std::span<const std::pair<std::uint32_t, std::uint32_t>> counts) {
  Json out = Json::object();
  using Members = typename Json::object_t::Container;
  auto& members = static_cast<Members&>(out.template get_ref<typename Json::object_t&>());
  members.reserve(counts.size());
  for (const auto& [id, n] : counts) members.emplace_back(std::to_string(id), Json(n));
  return out;
}

}  // namespace orvane::domain::search
