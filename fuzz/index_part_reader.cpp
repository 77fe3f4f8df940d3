// One of the seven index file decoders on a payload whose checksum is already
// right (the frame's check is the global-meta target's), so every input reaches
// the decoder. Built once per decoder, chosen by ORVANE_FUZZ_PART.
#include <cstddef>
#include <cstdint>

#include "codecs.h"
#include "fuzz_support.h"

namespace si = orvane::search_index;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  si::PayloadCursor cursor(orvane::fuzz::as_text(data, size));
#if ORVANE_FUZZ_PART == 0
  (void)si::decode_trigram_index(cursor);
#elif ORVANE_FUZZ_PART == 1
  (void)si::decode_column_store(cursor);
#elif ORVANE_FUZZ_PART == 2
  (void)si::decode_tag_index(cursor);
#elif ORVANE_FUZZ_PART == 3
  (void)si::decode_scope_index(cursor);
#elif ORVANE_FUZZ_PART == 4
  (void)si::decode_text_cache(cursor);
#elif ORVANE_FUZZ_PART == 5
  (void)si::decode_sorted_lists(cursor);
#elif ORVANE_FUZZ_PART == 6
  (void)si::decode_folder_name_index(cursor);
#else
#error "ORVANE_FUZZ_PART selects one of the seven decoders"
#endif
  return 0;
}
