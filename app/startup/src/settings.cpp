// The two start-up settings.
#include "startup/settings.h"

#include <charconv>

namespace orvane::startup {

bool op_index_enabled_from(const std::optional<std::string>& value) {
  return value && *value == "1";
}

std::uint32_t watch_reconcile_minutes_from(const std::optional<std::string>& value) {
  constexpr std::uint32_t kDefault = 15, kMin = 1, kMax = 180;
  if (!value) return kDefault;
  std::string_view text = *value;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefault;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefault;
  }
  std::uint32_t minutes = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), minutes);
  if (ec != std::errc() || end != text.data() + text.size()) return kDefault;
  if (minutes < kMin) return kMin;
  if (minutes > kMax) return kMax;
  return minutes;
}

}  // namespace orvane::startup
