#pragma once
// Collection files of any size for benches and window tests: `collections`
// collections of `members` members each, written in the records' compact
// array form, as a file at the member limit has to be to stay within the
// size bound. Member i of collection c is `prefix`((c + i) % `files` + 1).wav
// under "f/", so a catalogue of `files` numbered takes matches every member.
#include <filesystem>
#include <string>
#include <vector>

#include "domain_transfer/collection_file.h"
#include "domain_transfer/zip_archive.h"

namespace orvane::domain::transfer::testing {

inline bool write_ovcol(const std::filesystem::path& file, int collections, int members,
                        const std::string& prefix, int files) {
  std::string json = "{\"folders\":[],\"collections\":[";
  for (int c = 0; c < collections; ++c) {
    if (c > 0) json += ',';
    json += "[\"u" + std::to_string(c) + "\",\"Same\",null,0,null,null,[";
    for (int m = 0; m < members; ++m) {
      if (m > 0) json += ',';
      const std::string name = prefix + std::to_string((c + m) % files + 1) + ".wav";
      json += "[" + std::to_string(m) + ",\"" + name + "\",100,null,null,null,null,\"f/" + name + "\"]";
    }
    json += "]]";
  }
  json += "]}";
  std::vector<ZipEntryInput> entries{{"manifest.json", *serialize_col_manifest({}), std::nullopt},
                                     {"collections.json", std::move(json), std::nullopt}};
  std::uint64_t processed = 0;
  return static_cast<bool>(write_zip_archive(file, entries, false, processed, nullptr, nullptr));
}

}  // namespace orvane::domain::transfer::testing
