// The strict JSON reader used for front-end messages, command-line replies and
// files, with every typed read on every value it produced.
#include <cstddef>
#include <cstdint>

#include "base/strict_json.h"
#include "fuzz_support.h"

namespace json = orvane::json;

namespace {
void read_all(const json::Json& v, int depth) {
  (void)json::as_string(v);
  (void)json::as_bool(v);
  (void)json::as_i64(v);
  (void)json::as_u64(v);
  (void)json::as_u32(v);
  (void)json::as_f64(v);
  if (depth > 64 || !v.is_structured()) return;
  for (const auto& child : v) read_all(child, depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = json::parse_strict(orvane::fuzz::as_text(data, size));
  if (parsed) read_all(*parsed, 0);
  return 0;
}
