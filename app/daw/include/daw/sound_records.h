#pragma once
// What a send carries of each sound besides its file: the command line's
// record of it, of which the payload takes the name, description, tags,
// rating and library. The command line's own reading serves it; the
// program's wiring hands that reading in as a shared state.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "daw/ext_client.h"

namespace orvane::daw {

// (library id, file id); a scratch item is library 0 with its scratch id.
using SoundRecordKey = std::pair<std::uint32_t, std::int64_t>;
using SoundRecordMap = std::map<SoundRecordKey, WireJson>;

struct SoundRecordsRead {
  SoundRecordMap records;             // each key whose sound is found
  std::vector<std::string> warnings;  // what was read in part only (a library's tags, say)
};

struct SoundRecords {
  // The record (a JSON object) of each key whose sound is found, or the text
  // of what kept the records from being read.
  std::function<Result<SoundRecordsRead, std::string>(const std::vector<SoundRecordKey>&)> read;
};

}  // namespace orvane::daw
