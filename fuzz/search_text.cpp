// The search text path: query tokenizing, normalising, phrases, trigrams and
// natural ordering, on any bytes (typed text, pasted text, file names).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "search_index/query.h"
#include "search_index/text.h"
#include "search_index/trigram_index.h"

namespace si = orvane::search_index;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = orvane::fuzz::as_text(data, size);
  (void)si::tokenize_query(text);
  std::string normal = si::normalize_text(text);
  (void)si::extract_trigrams(normal);
  (void)si::canonical_phrase(text);
  (void)si::decode_utf8(text);
  std::string_view left = text.substr(0, size / 2), right = text.substr(size / 2);
  (void)si::natural_cmp(left, right);
  return 0;
}
