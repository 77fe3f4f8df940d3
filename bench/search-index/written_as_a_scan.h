#pragma once
// The write a user's process has behind it before it searches: a catalogue's
// libraries stored in library databases, their files' format values and texts
// through the scan's own file pass (its batches of 500), then the index
// rebuilt from those databases through the feeder the program reads with and
// swapped in, as a scan ends. Tag links are not written.
#include <cstddef>
#include <filesystem>
#include <optional>

#include "search_index/catalogue.h"
#include "search_index/state.h"

namespace orvane::bench {

struct ScanWriteFigures {
  std::size_t sounds = 0;
  double write_s = 0;    // rows and the file pass
  double rebuild_s = 0;  // the rebuild through the feeder and its swap
};

// The databases go in `dir`, which must outlive `live`'s use of them no
// longer: the rebuilt index holds no reference to them.
std::optional<ScanWriteFigures> write_and_rebuild_as_a_scan(search_index::Catalogue& catalogue,
                                                            search_index::SearchIndexState& live,
                                                            const std::filesystem::path& dir);

}  // namespace orvane::bench
