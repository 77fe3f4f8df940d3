#pragma once
// Whether the data folder's disk has room for the analyses' results
// (waveforms, embeddings, their pages in the journal): at least 1 MiB free.
// Without it the library's and Scratch's analyses decode nothing they could
// not store, and their retries wait without work. True when the system gives
// no answer.
#include <filesystem>
#include <string_view>

#include "base/logging.h"

namespace orvane::domain::similarity {

bool data_disk_has_room(const std::filesystem::path& data_dir);

// How a file's results the database would not take are logged with the file:
// a full disk refuses every file alike, so the run says so once in a line of
// its own (Debug here); another refusal is the file's own (Warn).
logging::Level store_failure_level(std::string_view error);

}  // namespace orvane::domain::similarity
