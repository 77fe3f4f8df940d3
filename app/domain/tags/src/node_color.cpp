// The one colour rule of the trees.
#include "domain_tags/node_color.h"

#include <algorithm>
#include <cctype>

namespace orvane::domain::tags {

// Hex digits pass in either letter case, while #abc fails the length test.
bool is_node_color(std::string_view c) {
  if (c == "transparent") return true;
  if (c.size() != 7 || c[0] != '#') return false;
  // The cast matters: isxdigit is undefined for the negative value a non-ASCII byte can give.
  return std::all_of(c.begin() + 1, c.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

std::string bad_color_text(std::string_view color) {
  return "不正なカラー値です (許可: 継承 / transparent / #RRGGBB): " + std::string(color);
}

}  // namespace orvane::domain::tags
