#pragma once
// The colour a tag, collection or folder may carry of its own: "transparent"
// or "#RRGGBB" (either case, stored as given); no colour means inherit.
#include <string>
#include <string_view>

namespace orvane::domain::tags {

bool is_node_color(std::string_view color);

// "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): {}".
std::string bad_color_text(std::string_view color);

}  // namespace orvane::domain::tags
