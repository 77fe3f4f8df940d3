#pragma once
// The client's output: list replies in six formats with --fields, tables in
// three encodings, and standard output that keeps piped JSON pure ASCII.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"

namespace orvane::cli {

struct ItemMember;

// A byte sink with write and flush (standard output, a file, a test buffer).
class ByteOutput {
 public:
  virtual ~ByteOutput() = default;
  virtual Result<void, std::string> write(std::string_view bytes) = 0;
  virtual Result<void, std::string> flush() = 0;
  // Line formats ask for their bytes to go out unchanged.
  virtual void force_raw() {}
  // Why nothing written would arrive (a closed descriptor, a pipe whose
  // reader has gone), asked before a change is sent; none when it may.
  virtual std::optional<std::string> unwritable() { return std::nullopt; }
};

// Standard output, opened at its first use: raw on a terminal or when forced,
// else through an escaper that writes every non-ASCII character as \uXXXX.
std::unique_ptr<ByteOutput> make_stdout(int fd = 1);
// Escapes complete UTF-8 characters as \uXXXX; holds an incomplete one.
class AsciiJsonEscaper {
 public:
  std::string feed(std::string_view bytes);
  // The same onto the end of `out`.
  void feed_into(std::string_view bytes, std::string& out);
  std::string finish();

 private:
  std::string held_;
};

enum class Format { Json, Ndjson, Paths, Ids, Tsv, Csv };
enum class Encoding { Utf8Bom, Utf8, Sjis };

// CP932 bytes of `utf8` after NFC and the usual Windows substitutions; a
// character CP932 lacks becomes '?' and sets `replaced`.
Result<std::string, std::string> to_shift_jis(std::string_view utf8, bool& replaced);

// One CSV cell, as every CSV the command line writes has it: null empty, a
// text as it is, any other value its compact JSON; quoted with its quotes
// doubled when it holds a comma, a quote or a line break. A text starting
// with "=", "+", "-" or "@" gets an apostrophe first: sound metadata comes
// from files anyone can write, and a spreadsheet would run it as a formula.
std::string csv_cell(const SortedJson& cell);

// What one client run ends with.
struct CliOutcome {
  std::vector<std::string> messages;  // lines for standard error
  int exit_status = 0;
};

// The member of each item that the paths and ids formats print ("path",
// or the written file's "dest" for a command that writes into --dest;
// "id"); none for the other formats.
std::optional<std::string_view> line_member(const ParsedCommand& command);
// The same where the client may take it out of each item's text unread;
// none also where the line needs more of the item (an id typed by its kind).
std::optional<std::string_view> printed_member(const ParsedCommand& command);
// Whether the format takes every item whole as its text: ndjson prints each
// as one line, json gathers them for its one reply, tsv and csv take a row's
// cells from it.
bool takes_whole_items(const ParsedCommand& command);

// paths, ids, tsv and csv: every line of standard output is data, so errors
// go to standard error only.
bool is_line_format(const ParsedCommand& command);

// A tsv or csv row's cells straight from an item's compact JSON text (members
// rising by key, as a listing sends its items), one cell per column in the
// columns' order, a missing member an empty cell: the bytes the listing
// prints for that item, without building its value. Kept from row to row
// for its room.
class TableRowText {
 public:
  TableRowText(Format format, std::vector<std::string> columns);
  ~TableRowText();
  // The row's cells appended to `line` (no line end); false, with nothing
  // appended, where the scan cannot vouch for the text (the caller builds the item).
  bool append(std::string_view compact, std::string& line);

 private:
  Format format_;
  std::vector<std::string> columns_;
  std::vector<ItemMember> members_;
  std::string member_texts_;
  std::vector<std::size_t> member_at_;  // where each column was in the last item
};

class ListOutput {
 public:
  ListOutput(const ParsedCommand& command, ByteOutput& out);
  ~ListOutput();

  Result<void, std::string> add(const SortedJson& item);
  // json, ndjson, tsv and csv: an item given as its compact text, exactly as
  // add would print it.
  Result<void, std::string> add_item_text(std::string_view compact);
  // paths and ids: an item given as the text of its printed member, already
  // taken out of it (none: the item had none, or it was null).
  Result<void, std::string> add_member_text(std::optional<std::string_view> text);
  void add_unreadable_line(std::string line) { lines_.push_back(std::move(line)); }
  // The lines written so far leave the process now (after each frame), so a
  // reader down a pipe sees every item as the program sends it.
  Result<void, std::string> flush_lines();
  std::uint64_t rows() const { return rows_; }

  CliOutcome finish(const SortedJson& rest);
  CliOutcome finish_with_error(const CmdError& error, const SortedJson& rest);
  CliOutcome fail(const CmdError& error);
  CliOutcome fail_write(const std::string& io_error);

 private:
  Result<void, std::string> write_row(const std::vector<SortedJson>& cells, bool header);
  // line_ ended and written in the encoding.
  Result<void, std::string> write_line(bool header);
  Result<void, std::string> add_table_text(std::string_view compact);
  Result<void, std::string> preset_header_if_empty();
  Result<void, std::string> write_member_line(std::string_view text);
  Result<void, std::string> write_cells(const SortedJson& item);
  // tsv and csv without --fields: the header and the rows held so far.
  Result<void, std::string> write_held_rows();
  // json: one item's compact text added to the gathered items.
  void gather(std::string_view compact);
  // `object` (which holds "items") with the gathered items written in its
  // place; the pieces are let go as they are written.
  Result<void, std::string> write_with_items(const SortedJson& object);
  std::vector<std::string> warnings() const;

  ByteOutput& out_;
  Format format_ = Format::Json;
  const char* paths_member_ = "path";  // what a paths line prints of an item
  // ids: the prefix an item of each kind's line carries ("folder" → "colfolder:#").
  std::vector<std::pair<std::string_view, std::string_view>> typed_ids_;
  Encoding encoding_ = Encoding::Utf8Bom;
  std::optional<std::vector<std::string>> columns_;
  // json: the items as the bytes they will be written as, comma-separated,
  // in pieces of about a megabyte (a text doubled as it grew would hold up to
  // three times the output while it moved).
  std::vector<std::string> gathered_;
  static constexpr std::size_t kGatherPiece = std::size_t{1} << 20;
  // tsv and csv without --fields hold this many items to choose the columns
  // from, then stream.
  static constexpr std::size_t kHeldForColumns = 1000;
  std::vector<SortedJson> held_;
  // tsv and csv: the row being written, and the last item's members read
  // from its text; each is kept from row to row for its room.
  std::string line_;
  std::unique_ptr<TableRowText> row_text_;  // once the columns are chosen
  std::uint64_t rows_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t unwritable_ = 0;  // paths that cannot stand on one line as they are
  bool replaced_ = false;
  std::vector<std::string> lines_;
};

}  // namespace orvane::cli
