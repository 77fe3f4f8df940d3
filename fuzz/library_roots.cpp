// library-roots.json of a portable data folder: the reader must take anything
// in the file and give the empty cache for what it cannot use.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "scan/root_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& folder = orvane::fuzz::scratch_folder();
  orvane::fuzz::write_file(folder / "library-roots.json", orvane::fuzz::as_text(data, size));
  auto cache = orvane::infra::scan::load_root_cache(folder);
  (void)orvane::infra::scan::serialize_root_cache(cache);
  return 0;
}
