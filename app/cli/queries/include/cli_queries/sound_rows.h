#pragma once
// The printed record of a sound: the same 26 fields for a library file and a
// scratch item, read from the catalogues for a list of keys, batch by batch.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/item_text.h"
#include "database/db.h"

namespace orvane::cli::queries {

struct SoundRow {
  SoundKey key;
  SortedJson fields;  // all 26 fields
};

// The same row written as text as it is read, for long lists.
struct TextRow {
  SoundKey key;
  ItemText fields;
};

// Items written as their compact JSON text straight into one buffer, joined
// by commas: item i ends at `ends[i]` of `joined`.
struct ItemTexts {
  std::string joined;
  std::vector<std::size_t> ends;
  void clear() {
    joined.clear();
    ends.clear();
  }
};

// The files of a run of keys as read_where_rows reads them, before their items
// are written: each library's rows in id order, their relative paths in one text.
struct WhereRows {
  struct Row {
    std::int64_t id;
    std::size_t start, length;  // the relative path in `texts`
    bool taken;
  };
  // One map for each run of keys read together; a key named twice in one run gives one item.
  std::vector<std::map<std::int32_t, std::vector<Row>>> chunks;
  std::string texts;
};

// What rows need besides the files: library uuids and roots, tag paths, the
// checked and played sounds and the scratch list; read once, when made.
class SoundRowLoader {
 public:
  static Result<SoundRowLoader, CmdError> load(infra::database::Db& db, ScratchSource scratch);

  // Rows in key order; a key whose sound is gone gives none. A library whose
  // tags and texts cannot be read keeps its rows with those fields empty and
  // one warning. Errors: internal (the files cannot be read). Blocks.
  Result<std::vector<SoundRow>, CmdError> rows(const SoundKeys& keys);
  // The same rows as text: `fields.text(wanted_slots())` is the compact JSON
  // of the SoundRow's fields projected onto the chosen fields.
  Result<std::vector<TextRow>, CmdError> text_rows(const SoundKeys& keys);
  // Whether the chosen fields say only where the sounds are (id, path,
  // relative_path), as a paths or ids listing asks.
  bool lists_only_where() const;
  // For such fields, in two steps: the reading, which blocks, and the
  // writing, which reads no database, so that one thread can read the next
  // keys while another writes and sends these. Together they append the items
  // of `keys` to `out` as text_rows would write them, in key order, with no
  // record per row in between; a key whose sound is gone gives none. `rows`
  // are those read for the same `keys`. Errors as rows().
  Result<void, CmdError> read_where_rows(const SoundKeys& keys, WhereRows& out);
  void write_where_items(const SoundKeys& keys, WhereRows& rows, ItemTexts& out) const;
  std::vector<std::string> take_warnings() { return std::exchange(warnings_, {}); }
  // The mark of the scratch list the rows' scratch:#<n> positions are counted in.
  std::string scratch_list_mark() const;
  // Rows then hold only these fields, and what no chosen field needs is not read.
  void keep_only(std::vector<std::string> fields) {
    wanted_ = slot_mask(fields);
    fields_ = std::move(fields);
  }
  // The slots of the chosen fields (every field when none were chosen).
  SlotMask wanted_slots() const { return wanted_; }

 private:
  struct Library {
    std::string uuid, name, root;
  };
  explicit SoundRowLoader(infra::database::Db& db) : db_(&db) {}
  bool wants(std::string_view field) const;
  // Sets a chosen field of a row (a SortedJson or an ItemText) by its slot.
  template <typename Row, typename V>
  void put(Row& row, int slot, V&& value) const;
  template <typename Out, typename Row>
  Result<std::vector<Out>, CmdError> rows_as(const SoundKeys& keys);
  // A library's row as read, in id order; taken once it joins the output.
  template <typename Row>
  struct FetchedRow {
    std::int64_t id;
    bool taken;
    Row row;
  };
  // The warning of a library whose sounds are left out.
  void note_unreadable_library(std::int32_t library_id, const infra::database::DbError& error);
  // Leaves a library that cannot be read out of the rows, with one warning.
  template <typename Row>
  Result<void, CmdError> skip_unreadable_library(std::int32_t library_id, const infra::database::DbError& error,
                                                 std::vector<FetchedRow<Row>>& rows);
  template <typename Row>
  Result<void, CmdError> library_rows(std::int32_t library_id, std::vector<std::int64_t> ids,
                                      std::vector<FetchedRow<Row>>& out);

  // One library's rows for read_where_rows, in id order, their relative paths added to `texts`.
  Result<void, CmdError> library_where_rows(std::int32_t library_id, std::vector<std::int64_t> ids,
                                            std::vector<WhereRows::Row>& rows, std::string& texts);

  infra::database::Db* db_;
  std::map<std::int32_t, Library> libraries_;
  std::map<std::int64_t, std::string> tag_paths_;
  std::set<SoundKey> checked_, played_;
  // The Checked list or the play history could not be read: those fields are
  // null (unknown), never false.
  bool checked_unknown_ = false, played_unknown_ = false;
  std::vector<ScratchSound> scratch_;
  std::vector<std::string> warnings_;
  std::optional<std::vector<std::string>> fields_;
  SlotMask wanted_ = ~SlotMask{0};
};

// {"category", "subcategory"} of a stored UCS text, or null.
SortedJson ucs_value(const std::optional<std::string>& stored);
// The category of that object alone; none where it would be null or empty.
std::optional<std::string> ucs_category(std::string_view stored);

}  // namespace orvane::cli::queries
