#pragma once
// export metadata: the chosen fields of every matched sound written to one new
// file (json, ndjson, tsv or csv) in a folder outside the libraries and the
// data folder; never replaces a file. --dry-run names the file it would write.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/output.h"
#include "cli/request.h"
#include "cli_queries/item_text.h"
#include "cli_queries/search_sounds.h"

namespace orvane::cli::queries {

enum class MetadataFormat { Json, Ndjson, Tsv, Csv };

// The bytes of one export written item by item as they are made, handed to
// `sink` a buffer at a time, so a million sounds are never held at once;
// Shift_JIS is converted a piece of whole lines at a time. A failing sink
// ends the writing: its error is every later call's answer.
class MetadataText {
 public:
  using Sink = std::function<Result<void, std::error_code>(std::string_view bytes)>;
  MetadataText(MetadataFormat format, std::string encoding, std::vector<std::string> fields, Sink sink);
  // One item, already projected to the fields.
  Result<void, std::error_code> add(const SortedJson& item);
  // One item as its text, the members of `keep` (the chosen fields): json and
  // ndjson write that text, tsv and csv their cells from it as a listing
  // prints them, with no value per item in between.
  Result<void, std::error_code> add_text(const ItemText& item, SlotMask keep);
  std::size_t count() const { return count_; }
  // The rest of the file; `replaced` tells that Shift_JIS had to write '?'
  // for a character it lacks.
  Result<void, std::error_code> finish(bool& replaced);

 private:
  // Cells already written as the format writes them.
  void append_line(const std::vector<std::string>& cells);
  void convert_pending();
  Result<void, std::error_code> hand_on(bool all);

  MetadataFormat format_;
  bool sjis_ = false;
  std::vector<std::string> fields_;
  Sink sink_;
  std::string out_;      // made, not yet handed to the sink
  std::string pending_;  // Shift_JIS: UTF-8 lines not yet converted
  bool replaced_ = false;
  std::size_t count_ = 0;
  std::optional<std::error_code> failed_;
  // tsv and csv: the cells of an item's text, and that text's room.
  std::optional<TableRowText> row_text_;
  std::string item_text_;
};

Result<void, CmdError> export_metadata_command(const QueryEnvironment& environment, const CmdRequest& request,
                                               QueryReply& reply);

}  // namespace orvane::cli::queries
