// A stored smart-collection query: the reader, then the validation that
// compiles its conditions.
#include <cstddef>
#include <cstdint>

#include "domain_search/smart_query.h"
#include "fuzz_support.h"

namespace ds = orvane::domain::search;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto query = ds::parse_smart_query(orvane::fuzz::as_text(data, size));
  if (query) (void)ds::validate_smart_query(*query, 1'700'000'000'000);
  return 0;
}
