#pragma once
// export metadata: the chosen fields of every matched sound written to one new
// file (json, ndjson, tsv or csv) in a folder outside the libraries and the
// data folder; never replaces a file. --dry-run names the file it would write.
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/search_sounds.h"

namespace orvane::cli::queries {

enum class MetadataFormat { Json, Ndjson, Tsv, Csv };

// The bytes of one export gathered item by item as they will be written, so
// a million sounds are held as their text, never as values; Shift_JIS is
// converted a piece of whole lines at a time.
class MetadataText {
 public:
  MetadataText(MetadataFormat format, std::string encoding, std::vector<std::string> fields);
  // One item, already projected to the fields.
  void add(const SortedJson& item);
  std::size_t count() const { return count_; }
  // The whole file; `replaced` tells that Shift_JIS had to write '?' for a
  // character it lacks.
  std::string finish(bool& replaced);

 private:
  // Cells already written as the format writes them.
  void append_line(const std::vector<std::string>& cells);
  void convert_pending();

  MetadataFormat format_;
  bool sjis_ = false;
  std::vector<std::string> fields_;
  std::string out_;
  std::string pending_;  // Shift_JIS: UTF-8 lines not yet converted
  bool replaced_ = false;
  std::size_t count_ = 0;
};

// The bytes of one export: items already projected to `fields`.
std::string metadata_file_bytes(MetadataFormat format, const std::string& encoding, const std::vector<std::string>& fields,
                                const std::vector<SortedJson>& items, bool& replaced);

Result<void, CmdError> export_metadata_command(const QueryEnvironment& environment, const CmdRequest& request,
                                               QueryReply& reply);

}  // namespace orvane::cli::queries
