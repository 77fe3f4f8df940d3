// global-meta.bin through the whole file reader: the input's first four bytes
// are the header's entry count, the rest the payload, sealed with a correct
// checksum so the entry decoder is reached.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame.h"
#include "fuzz_support.h"
#include "search_index/index_files.h"

namespace si = orvane::search_index;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t count = 0;
  std::size_t head = size < 4 ? size : 4;
  std::memcpy(&count, data, head);
  si::PayloadWriter writer;
  writer.raw(data + head, size - head);
  auto sealed = std::move(writer).seal(si::kMagicMeta, count);
  if (!sealed) return 0;
  const auto& folder = orvane::fuzz::scratch_folder();
  orvane::fuzz::write_file(folder / si::kGlobalMetaFile, *sealed);
  (void)si::load_global_meta(folder);
  return 0;
}
