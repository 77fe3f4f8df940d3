// The ZIP reader under bundles and collection files: any bytes as an archive;
// every entry's name, size and method read, and each entry streamed both ways
// (pushed in chunks, pulled by the caller) within a bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "domain_transfer/zip_archive.h"
#include "fuzz_support.h"

namespace dt = orvane::domain::transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = orvane::fuzz::scratch_folder() / "input.zip";
  orvane::fuzz::write_file(path, orvane::fuzz::as_text(data, size));
  auto reader = dt::ZipReader::open(path, dt::ArchiveKind::LibraryBundle);
  if (!reader) return 0;
  const std::uint64_t count = reader->entry_count();
  constexpr std::uint64_t kBound = 1u << 20;
  for (std::uint64_t i = 0; i < count && i < 64; ++i) {
    (void)reader->entry_name(i);
    (void)reader->declared_size(i);
    if (!reader->plain_or_deflated(i)) continue;
    (void)reader->read_entry(
        i, kBound, [](std::span<const char>) -> orvane::Result<void, dt::LibraryIoError> { return {}; },
        nullptr);
    if (auto stream = reader->open_entry(i, kBound)) {
      std::vector<char> buffer(4096);
      for (;;) {
        auto n = stream->read(buffer.data(), buffer.size());
        if (!n || *n == 0) break;
      }
    }
  }
  (void)reader->find("manifest.json");
  return 0;
}
