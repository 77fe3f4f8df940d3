#pragma once
// Whether the data folder's disk has room for the analyses' results
// (waveforms, embeddings, their pages in the journal): at least 1 MiB free.
// Without it the library's and Scratch's analyses decode nothing they could
// not store, and their retries wait without work. True when the system gives
// no answer.
#include <filesystem>

namespace orvane::domain::similarity {

bool data_disk_has_room(const std::filesystem::path& data_dir);

}  // namespace orvane::domain::similarity
