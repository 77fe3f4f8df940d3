// Sound rows for the command line.
#include "cli_queries/sound_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "cli_queries/library_unavailable.h"
#include "base/logging.h"
#include "catalogue_reads.h"
#include "cli/json_text.h"
#include "cli_queries/time_texts.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "database/tags.h"
#include "domain_search/file_row.h"
#include "search_index/column_store.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;
// Keys handled per batch, which also bounds the placeholders in one statement. read_where_rows and
// write_where_items must step by the same number: chunk n covers the keys from n * 500, so key
// 1234 belongs to chunk 2.
constexpr std::size_t kBatch = 500;

CmdError internal(const std::string& text) { return CmdError::make("internal", "internal error: " + text); }

std::string trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Changes A to Z alone; other bytes, such as those of UTF-8 letters, stay as they are, whatever
// the locale.
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Zero and negative values are shown as null, like a missing one.
SortedJson positive_or_null(const std::optional<std::int64_t>& v) {
  return v && *v > 0 ? SortedJson(*v) : SortedJson(nullptr);
}

// "wav", "aiff", ... from the extension; else the stored format, lower-cased.
template <typename Text>
SortedJson format_of(std::string_view ext, const std::optional<Text>& stored, std::uint8_t& code) {
  // `code` is set before any return, whichever text is chosen: callers read it afterwards to
  // decide whether a bit rate is shown.
  code = search_index::format_code_from_ext(lower_ascii(std::string(ext)));
  if (auto label = search_index::format_label(code)) return std::string(*label);
  if (stored) return lower_ascii(std::string(*stored));
  return nullptr;
}

// The text fields one file holds, in the order of kTextKeys; the files of a
// batch in ascending id, as their rows come.
constexpr std::array<std::string_view, 5> kTextKeys{"title", "artist", "description", "genre", "ucs"};
// An empty optional means that no row with that key was read for the file.
struct FileTexts {
  std::int64_t id = 0;
  std::array<std::optional<std::string>, kTextKeys.size()> values;
};

// Needed when a file's rows came in separate runs. Runs 7{title}, 3{genre}, 7{ucs} become
// 3{genre}, 7{title, ucs}. The stable sort keeps runs of one id in reading order, so a later value
// for the same key wins, as it does within a single run.
void sort_file_texts(std::vector<FileTexts>& texts) {
  std::stable_sort(texts.begin(), texts.end(), [](const FileTexts& a, const FileTexts& b) { return a.id < b.id; });
  std::vector<FileTexts> merged;
  for (auto& t : texts) {
    if (merged.empty() || merged.back().id != t.id) {
      merged.push_back(std::move(t));
      continue;
    }
    // Only values that are present are carried over, so a later run without a title does not wipe
    // an earlier one.
    for (std::size_t k = 0; k < kTextKeys.size(); ++k)
      if (t.values[k]) merged.back().values[k] = std::move(t.values[k]);
  }
  texts = std::move(merged);
}

SortedJson text_or_null(const std::map<std::string, std::string>& texts, const char* key) {
  auto it = texts.find(key);
  return it == texts.end() ? SortedJson(nullptr) : SortedJson(it->second);
}

// Only where the files are (a paths or ids listing): two columns, no work per unwanted field.
constexpr SlotMask kWhereOnly = (SlotMask{1} << slot_of("id")) | (SlotMask{1} << slot_of("path")) |
                                (SlotMask{1} << slot_of("relative_path"));

// Each file of `ids` (ascending) with its relative path, read under the
// library's connection, in id order when the ids lie close together.
template <typename Each>
Result<void, dbns::DbError> where_rows(dbns::Connection& c, const std::vector<std::int64_t>& ids, Each each) {
  // Ids close together (a whole library in order) are read as one range of
  // the table, which costs SQLite far less than a list of keys to look up.
  const bool dense = !ids.empty() && static_cast<std::uint64_t>(ids.back() - ids.front()) < 2 * ids.size();
  // The bound values must match the statement: two ends for BETWEEN, or one per placeholder. Ids
  // 10, 11, 13 span 3, less than twice their count of 3, and are read as a range; ids 10 and 500
  // span 490 and are listed.
  const std::vector<std::int64_t> range = dense ? std::vector<std::int64_t>{ids.front(), ids.back()} : std::vector<std::int64_t>{};
  return each_row(c,
                  dense ? std::string("SELECT id, relative_path FROM lib.files WHERE id BETWEEN ? AND ? ORDER BY id")
                        : "SELECT id, relative_path FROM lib.files WHERE id IN (" + placeholders(ids.size()) + ")",
                  dense ? range : ids, [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
                    auto id = st.get_i64(0);
                    auto rel = st.get_text_view(1);
                    if (!id || !rel) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "file row")));
                    // A range also returns the files in its gaps: for ids 10, 11, 13 it brings 12,
                    // which was not asked for. The binary search relies on `ids` being ascending.
                    if (dense && !std::binary_search(ids.begin(), ids.end(), *id)) return {};
                    each(*id, *rel);
                    return {};
                  });
}

// True for printable ASCII without a quote or backslash, which JSON can hold unescaped. Empty text
// passes too, so an empty library root counts as plain.
bool plain_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
  });
}

// The members of a where-only item among `wanted`, in ascending order as the
// serializer writes them; `path` null for none.
void append_where_item(std::string& out, SlotMask wanted, std::string_view id, const std::string* path,
                       std::optional<std::string_view> relative_path) {
  // While `first` holds, the next member opens the object instead of adding a comma; if it still
  // holds at the end, nothing was written and the item is "{}".
  bool first = true;
  auto member = [&](int slot, std::string_view key) {
    if (!(wanted & (SlotMask{1} << slot))) return false;
    out += first ? "{" : ",";
    first = false;
    out += key;
    return true;
  };
  if (member(slot_of("id"), "\"id\":")) append_json_string(out, id);
  // Both arms of the conditional must be void, hence the cast around the append of null.
  if (member(slot_of("path"), "\"path\":")) path ? append_json_string(out, *path) : void(out += "null");
  if (member(slot_of("relative_path"), "\"relative_path\":"))
    relative_path ? append_json_string(out, *relative_path) : void(out += "null");
  out += first ? "{}" : "}";
}

// One overload for each row type lets `put` fill a JSON object by field name or an ItemText by
// slot number with the same calling code.
template <typename V>
void set_member(SortedJson& row, int slot, V&& value) {
  row[std::string(kItemSlotNames[static_cast<std::size_t>(slot)])] = std::forward<V>(value);
}

template <typename V>
void set_member(ItemText& row, int slot, V&& value) {
  row.put(slot, std::forward<V>(value));
}

}  // namespace

// An unknown name has a negative slot and is answered before the shift, since shifting by a
// negative count is undefined.
bool SoundRowLoader::wants(std::string_view field) const {
  const int slot = item_slot(field);
  return slot >= 0 && (wanted_ & (SlotMask{1} << slot));
}

// A value given as a function is worked out only for a chosen field.
template <typename Row, typename V>
void SoundRowLoader::put(Row& row, int slot, V&& value) const {
  // An unwanted field ends here. A value passed directly has been computed by then, while one
  // passed as a function has not, so costly values are passed as lambdas.
  if (!(wanted_ & (SlotMask{1} << slot))) return;
  if constexpr (std::is_invocable_v<V>) set_member(row, slot, value());
  else set_member(row, slot, std::forward<V>(value));
}

// The part before the first " - ": "AMBIENCE - Rain - Light" gives "AMBIENCE", and text without
// that separator is returned whole. Blank text gives nothing.
std::optional<std::string> ucs_category(std::string_view stored) {
  auto text = trim_spaces(stored);
  if (text.empty()) return std::nullopt;
  auto dash = text.find(" - ");
  if (dash == std::string::npos) return text;
  auto category = trim_spaces(std::string_view(text).substr(0, dash));
  if (category.empty()) return std::nullopt;
  return category;
}

// Splits at the first " - " too, but keeps the rest as one subcategory: "AMBIENCE - Rain - Light"
// gives "AMBIENCE" and "Rain - Light". Without a separator the subcategory is null; missing or
// blank text makes the whole value null.
SortedJson ucs_value(const std::optional<std::string>& stored) {
  if (!stored) return nullptr;
  auto text = trim_spaces(*stored);
  if (text.empty()) return nullptr;
  auto dash = text.find(" - ");
  if (dash == std::string::npos) return SortedJson{{"category", text}, {"subcategory", nullptr}};
  return SortedJson{{"category", trim_spaces(std::string_view(text).substr(0, dash))},
                    {"subcategory", trim_spaces(std::string_view(text).substr(dash + 3))}};
}

// Reads once what the rows of every batch look up: library roots, tag paths, the Checked list, the
// play history and the scratch sounds. A failure to read the roots, tag names or scratch sounds
// ends the load; for the two lists it does not.
Result<SoundRowLoader, CmdError> SoundRowLoader::load(dbns::Db& db, ScratchSource scratch) {
  SoundRowLoader loader(db);
  auto list = dbns::load_library_roots(db);
  if (!list) return unexpected(internal(list.error().display()));
  for (const auto& e : *list)
    loader.libraries_.emplace(static_cast<std::int32_t>(e.id), Library{e.uuid, e.display_name, e.root_path.value_or("")});
  auto tag_paths = dbns::load_tag_names(db);
  if (!tag_paths) return unexpected(CmdError::make(tag_paths.error().code, tag_paths.error().message));
  for (auto& [id, path] : *tag_paths) loader.tag_paths_[id] = std::move(path);
  // A Checked list or play history that cannot be read (a damaged page of
  // core.db) leaves its field unknown, said once: the sounds are listed all
  // the same, as the assistant's search lists them.
  struct Listed {
    const char* table;
    std::set<SoundKey>* keys;
    bool* unknown;
    const char* what;
    const char* field;
  };
  // Both tables are read through the same two columns, so one loop body serves them, with pointers
  // to the set and flag each one fills.
  for (const Listed& list : {Listed{"check_entries", &loader.checked_, &loader.checked_unknown_, "the Checked list", "checked"},
                             Listed{"history_entries", &loader.played_, &loader.played_unknown_, "the play history",
                                    "in_play_history"}}) {
    auto read = dbns::db::with_core(db, [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
      return each_row(c, std::string("SELECT library_id, file_id FROM ") + list.table, {},
                      [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
                        auto lib = st.get_i64(0);
                        auto file = st.get_i64(1);
                        if (!lib || !file) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "key")));
                        list.keys->insert({static_cast<std::int32_t>(*lib), *file});
                        return {};
                      });
    });
    if (read) continue;
    logging::warn("orvane::cli", "CLI: {} を読めず、その欄を不明 (null) にしました error={}", list.table, read.error().display());
    // The read may have failed after some keys went in. They are removed, and the flag makes
    // library rows show null instead of a false that would look certain.
    list.keys->clear();
    *list.unknown = true;
    // If the error points to a damaged file, the warning names that file; otherwise it carries the
    // error's own text.
    const auto file = dbns::damaged_file_in(read.error().display());
    const std::string why = file ? *file + " in Orvane's data folder is damaged (SQLite cannot read part of it)" : read.error().display();
    push_unique_text(loader.warnings_, std::string("could not read ") + list.what + " (" + why + "), so " + list.field + " is null");
  }
  // With no source given, the scratch list is left unfilled, and a key with library 0 then finds
  // no sound.
  if (scratch) {
    auto items = scratch();
    if (!items) return unexpected(std::move(items.error()));
    loader.scratch_ = std::move(*items);
  }
  return loader;
}

// Reports success on purpose, so that the caller goes on with the other libraries. The rows are
// emptied first because the read may have stopped halfway.
template <typename Row>
Result<void, CmdError> SoundRowLoader::skip_unreadable_library(std::int32_t library_id, const dbns::DbError& error,
                                                               std::vector<FetchedRow<Row>>& rows) {
  rows.clear();
  note_unreadable_library(library_id, error);
  return {};
}

// A library is tried again in each batch that holds its keys, so the warning goes through
// push_unique_text rather than a plain append; the log gets a line each time.
void SoundRowLoader::note_unreadable_library(std::int32_t library_id, const dbns::DbError& error) {
  // As the window's lists do: the library's sounds are left out, the rest stands.
  logging::warn("orvane::cli", "CLI: ライブラリの音を読めず飛ばしました library_id={} error={}", library_id, error.display());
  push_unique_text(warnings_, could_not_read_library(static_cast<std::uint32_t>(library_id), error) + "; its sounds are left out");
}

// Appends the rows of one library to `out`, which rows_as passes in empty. The files are read
// first, then tags and texts into side tables, which are joined to the rows by file id after the
// connection is released. A library that is gone or unreadable leaves `out` empty without failing.
template <typename Row>
Result<void, CmdError> SoundRowLoader::library_rows(std::int32_t library_id, std::vector<std::int64_t> ids,
                                                    std::vector<FetchedRow<Row>>& out) {
  auto lib = libraries_.find(library_id);
  if (lib == libraries_.end()) return {};  // gone: its sounds give no row
  const Library& library = lib->second;
  // The same placeholder list serves the files, texts and tags statements, each bound to the same
  // ids.
  const std::string in = placeholders(ids.size());
  // Bound in ascending order, SQLite's list of keys is built by appending.
  std::sort(ids.begin(), ids.end());
  // Filled straight into `out`, which is emptied again if the files cannot be read.
  auto& rows = out;
  rows.reserve(ids.size());
  bool want_texts = false;
  // These are item field names, not stored keys: producer is stored under the key artist.
  for (const char* k : {"ucs", "title", "producer", "description", "genre"}) want_texts = want_texts || wants(k);
  const bool want_tags = wants("tags");
  const bool extras = want_texts || want_tags;
  // Tags and texts: a failure leaves them empty, with one warning.
  // In a vector, not a map of maps: a million files are a million of these.
  std::vector<FileTexts> texts;
  // Stays true while the ids arrive in ascending order, which spares sorting the texts afterwards.
  bool texts_in_order = true;
  std::map<std::int64_t, std::vector<std::string>> tags;
  // Kept apart from the result of the files read, so that failing tags or texts do not cost the
  // rows.
  Result<void, dbns::DbError> extra;
  auto read_extras = [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
    auto read = !want_texts ? Result<void, dbns::DbError>{} : each_row(c,
                         "SELECT file_id, key, value FROM lib.file_metadata WHERE key IN ('title', 'artist', 'description', "
                         "'genre', 'ucs') AND file_id IN (" + in + ")",
                         ids, [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
                           auto id = st.get_i64(0);
                           auto key = st.get_text_view(1);
                           auto value = st.get_text(2);
                           if (!id || !key || !value) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "text")));
                           const auto k = std::find(kTextKeys.begin(), kTextKeys.end(), *key);
                           if (k == kTextKeys.end()) return {};
                           // Consecutive rows of one file share an entry; a change of id starts a
                           // new one. If a file turns up again later it gets a second entry, and
                           // the drop in id that comes with this marks the list for
                           // sort_file_texts.
                           if (texts.empty() || texts.back().id != *id) {
                             if (!texts.empty() && *id < texts.back().id) texts_in_order = false;
                             texts.push_back({*id, {}});
                           }
                           texts.back().values[static_cast<std::size_t>(k - kTextKeys.begin())] = std::move(*value);
                           return {};
                         });
    if (!read || !want_tags) return read;
    return each_row(c, "SELECT file_id, tag_id FROM lib.file_tags WHERE file_id IN (" + in + ")", ids,
                    [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
                      auto id = st.get_i64(0), tag = st.get_i64(1);
                      if (!id || !tag) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "tag")));
                      // A tag id without a known path is left out.
                      if (auto it = tag_paths_.find(*tag); it != tag_paths_.end()) tags[*id].push_back(it->second);
                      return {};
                    });
  };
  // The files and their tags and texts under one hold of the library's
  // connection, which other workers wait for too.
  if ((wanted_ & ~kWhereOnly) == 0) {
    // With nothing wanted beyond id, path and relative_path, two columns are enough; a wish for id
    // and title together goes to the full read below.
    auto files = dbns::db::with_library(*db_, library.uuid, [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
      return where_rows(c, ids, [&](std::int64_t id, std::string_view rel) {
        Row row;
        put(row, slot_of("id"), [&] { return library.uuid + ":" + std::to_string(id); });
        put(row, slot_of("path"), [&] { return domain::search::library_file_path(library.root, rel); });
        put(row, slot_of("relative_path"), rel);
        // The flag is `taken`: rows_as sets it when it moves the row out.
        rows.push_back({id, false, std::move(row)});
      });
    });
    if (!files) return skip_unreadable_library(library_id, files.error(), rows);
    return {};
  }
  auto files = dbns::db::with_library(*db_, library.uuid, [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
    auto read = each_row(
        c,
        "SELECT id, relative_path, file_name, extension, size_bytes, modified_at, format_type, sample_rate, bit_depth, "
        "channels, bit_rate, duration_ms, loop_start_sample, loop_end_sample, encoding, rating FROM lib.files WHERE id IN (" +
            in + ")",
        ids, [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
          auto id = st.get_i64(0);
          auto rel = st.get_text_view(1), name = st.get_text_view(2), ext = st.get_text_view(3);
          auto size = st.get_i64(4), modified = st.get_i64(5);
          auto format_type = st.get_opt_text_view(6), encoding = st.get_opt_text_view(14);
          if (!id || !rel || !name || !ext || !size || !modified || !format_type || !encoding)
            return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "file row")));
          // A number that is NULL or cannot be read counts as absent and does not fail the row,
          // unlike the columns checked above.
          auto opt = [&](int col) { return st.get_opt_i64(col).value_or(std::nullopt); };
          std::uint8_t code = search_index::kUnknownFormat;
          Row row;
          put(row, slot_of("id"), [&] { return library.uuid + ":" + std::to_string(*id); });
          put(row, slot_of("path"), [&] { return domain::search::library_file_path(library.root, *rel); });
          put(row, slot_of("library"), library.name);
          put(row, slot_of("library_uuid"), library.uuid);
          put(row, slot_of("relative_path"), *rel);
          put(row, slot_of("name"), *name);
          put(row, slot_of("ext"), *ext);
          put(row, slot_of("size_bytes"), *size);
          put(row, slot_of("modified_at"), [&] { return utc_time_text(*modified); });
          // format_of is passed as a value, not as a function, so it runs even when the format is
          // not wanted. That sets `code`, which the bit rate below depends on; making it a lambda
          // or moving it down would break that.
          put(row, slot_of("format"), format_of(*ext, *format_type, code));
          put(row, slot_of("sample_rate"), positive_or_null(opt(7)));
          put(row, slot_of("bit_depth"), positive_or_null(opt(8)));
          put(row, slot_of("channels"), positive_or_null(opt(9)));
          // The bit rate is shown for format codes 2 to 6 and is null for the others.
          put(row, slot_of("bit_rate"), code >= 2 && code <= 6 ? positive_or_null(opt(10)) : SortedJson(nullptr));
          auto duration = opt(11);
          // Milliseconds to seconds: 1500 gives 1.5. A zero or missing duration gives null.
          put(row, slot_of("length_s"), duration && *duration > 0 ? SortedJson(static_cast<double>(*duration) / 1000.0) : SortedJson(nullptr));
          // Loop points are stored in samples: start 44100 and end 88200 at a rate of 44100 give
          // 1.0 and 2.0 seconds. Without both points and a positive rate the loop is null, which
          // also avoids dividing by zero.
          auto start = opt(12), end = opt(13), rate = opt(7);
          put(row, slot_of("loop"), start && end && rate && *rate > 0
                            ? SortedJson{{"end_s", static_cast<double>(*end) / static_cast<double>(*rate)},
                                         {"start_s", static_cast<double>(*start) / static_cast<double>(*rate)}}
                            : SortedJson(nullptr));
          put(row, slot_of("float"), [&] {
            return domain::search::is_float_encoding(*encoding ? std::optional<std::string>(**encoding) : std::nullopt);
          });
          // A missing rating becomes 0, and values outside 0 to 5 are pulled to the nearer end, so
          // 7 gives 5.
          put(row, slot_of("rating"), std::clamp<std::int64_t>(opt(15).value_or(0), 0, 5));
          const SoundKey key{library_id, *id};
          put(row, slot_of("checked"), checked_unknown_ ? SortedJson(nullptr) : SortedJson(checked_.count(key) > 0));
          put(row, slot_of("in_play_history"), played_unknown_ ? SortedJson(nullptr) : SortedJson(played_.count(key) > 0));
          // A file without tags keeps this empty array; one with tags gets its list in the join
          // below.
          put(row, slot_of("tags"), SortedJson::array());
          for (const char* k : {"ucs", "title", "producer", "description", "genre"}) set_member(row, item_slot(k), nullptr);
          rows.push_back({*id, false, std::move(row)});
          return {};
        });
    if (!read || !extras) return read;
    // Reached after the files were read. Its error goes into `extra` while this function still
    // returns success, so the rows survive and the loss becomes a warning.
    extra = read_extras(c);
    return {};
  });
  if (!files) return skip_unreadable_library(library_id, files.error(), rows);
  if (!extras) return {};
  if (!extra) {
    logging::warn("orvane::cli", "CLI: 音の項目の付帯情報を読めず、そのライブラリの分を空にしました library_id={} error={}",
                  library_id, extra.error().display());
    push_unique_text(warnings_, "could not read tags and text fields (title, producer, description, genre, ucs) for library #" +
                                    std::to_string(library_id) + "; they are shown empty");
    // Whatever was read before the failure is dropped, so the library's fields are uniformly empty
    // as the warning says, not filled for some files and blank for others.
    texts.clear();
    tags.clear();
  }
  if (texts.empty() && tags.empty()) return {};
  // The lookup below is a binary search and needs one entry per file in ascending id.
  if (!texts_in_order) sort_file_texts(texts);
  for (auto& fetched : rows) {
    const std::int64_t id = fetched.id;
    Row& row = fetched.row;
    auto t = std::lower_bound(texts.begin(), texts.end(), id, [](const FileTexts& f, std::int64_t i) { return f.id < i; });
    if (t != texts.end() && t->id == id) {
      const auto& v = t->values;
      // `k` is a position in kTextKeys, so the numbers passed below must follow that order: 1 is
      // artist, shown as producer, and 4 is ucs.
      auto text = [&](int slot, std::size_t k) {
        if (v[k]) put(row, slot, std::string_view(*v[k]));
        else put(row, slot, nullptr);
      };
      text(slot_of("title"), 0);
      text(slot_of("producer"), 1);
      text(slot_of("description"), 2);
      text(slot_of("genre"), 3);
      put(row, slot_of("ucs"), [&] { return ucs_value(v[4]); });
    }
    if (auto t = tags.find(id); t != tags.end()) {
      // The tags statement asks for no order, so the paths are sorted to give the same list each
      // time.
      std::sort(t->second.begin(), t->second.end());
      put(row, slot_of("tags"), t->second);
    }
  }
  return {};
}

std::string SoundRowLoader::scratch_list_mark() const { return scratch_list_mark_of(scratch_); }

// Works batch by batch: groups the keys by library, reads each library once, then walks the keys
// in their given order. The output therefore follows the order of `keys`, not that of the
// database, and keys without a sound leave no gap.
template <typename Out, typename Row>
Result<std::vector<Out>, CmdError> SoundRowLoader::rows_as(const SoundKeys& keys) {
  std::vector<Out> out;
  for (std::size_t start = 0; start < keys.size(); start += kBatch) {
    const auto end = std::min(keys.size(), start + kBatch);
    // Library 0 stands for the scratch sounds, which are held in memory and answered in the second
    // walk.
    std::map<std::int32_t, std::vector<std::int64_t>> by_library;
    for (std::size_t i = start; i < end; ++i)
      if (keys[i].library_id != 0) by_library[keys[i].library_id].push_back(keys[i].file_id);
    std::map<std::int32_t, std::vector<FetchedRow<Row>>> fetched;
    for (auto& [library_id, ids] : by_library) {
      // The entry is made before the read, so a library that is gone or unreadable has an empty
      // list here and its keys simply find nothing.
      auto& rows = fetched[library_id];
      if (auto done = library_rows(library_id, std::move(ids), rows); !done) return unexpected(done.error());
      // SQLite gives them in id order already; sorted here only if it did not.
      auto by_id = [](const FetchedRow<Row>& a, const FetchedRow<Row>& b) { return a.id < b.id; };
      if (!std::is_sorted(rows.begin(), rows.end(), by_id)) std::sort(rows.begin(), rows.end(), by_id);
    }
    for (std::size_t i = start; i < end; ++i) {
      const auto& key = keys[i];
      if (key.library_id != 0) {
        auto& rows = fetched[key.library_id];
        auto it = std::lower_bound(rows.begin(), rows.end(), key.file_id,
                                   [](const FetchedRow<Row>& r, std::int64_t id) { return r.id < id; });
        if (it == rows.end() || it->id != key.file_id || it->taken) continue;  // gone, or named twice in the batch
        // The row is moved out next, so it must be marked first: a second key for the same file in
        // this batch would otherwise yield an emptied row.
        it->taken = true;
        out.push_back({key, std::move(it->row)});
        continue;
      }
      auto item = std::find_if(scratch_.begin(), scratch_.end(), [&](const ScratchSound& s) { return s.id == key.file_id; });
      if (item == scratch_.end()) continue;
      // Counted from 1 by place in the list, so the first scratch sound is "scratch:#1"; the key
      // itself holds the sound's id, not this position.
      const auto position = static_cast<std::size_t>(item - scratch_.begin()) + 1;
      // The text after the last dot: "a.b.WAV" gives "WAV", and a name without a dot gives an
      // empty extension. The case is kept for `ext`; format_of lowers its own copy.
      auto dot = item->file_name.rfind('.');
      const std::string ext = dot == std::string::npos ? std::string() : item->file_name.substr(dot + 1);
      std::uint8_t code = search_index::kUnknownFormat;
      auto meta = [&](const char* k) { return text_or_null(item->metadata, k); };
      Row row;
      put(row, slot_of("id"), "scratch:#" + std::to_string(position));
      put(row, slot_of("path"), item->path.empty() ? SortedJson(nullptr) : SortedJson(item->path));
      put(row, slot_of("library"), "Scratch");
      put(row, slot_of("library_uuid"), nullptr);
      put(row, slot_of("relative_path"), nullptr);
      put(row, slot_of("name"), item->file_name);
      put(row, slot_of("ext"), ext);
      put(row, slot_of("size_bytes"), item->size_bytes);
      put(row, slot_of("modified_at"), [&] { return utc_time_text(item->modified_at); });
      // As for library rows, this call sets `code` and so has to come before the bit rate.
      put(row, slot_of("format"), format_of(ext, item->format_type, code));
      // Widened to 64 bits before the test, so a large unsigned value is not taken for a negative
      // one.
      auto u32 = [](const std::optional<std::uint32_t>& v) {
        return v ? positive_or_null(std::int64_t{*v}) : SortedJson(nullptr);
      };
      put(row, slot_of("sample_rate"), u32(item->sample_rate));
      put(row, slot_of("bit_depth"), u32(item->bit_depth));
      put(row, slot_of("channels"), u32(item->channels));
      put(row, slot_of("bit_rate"), code >= 2 && code <= 6 ? u32(item->bit_rate) : SortedJson(nullptr));
      put(row, slot_of("length_s"), item->duration_ms && *item->duration_ms > 0 ? SortedJson(static_cast<double>(*item->duration_ms) / 1000.0)
                                                                    : SortedJson(nullptr));
      put(row, slot_of("loop"), nullptr);
      put(row, slot_of("float"), item->is_float);
      // From here to the tags, scratch sounds get fixed values; the Checked list and the play
      // history are not consulted for them.
      put(row, slot_of("rating"), 0);
      put(row, slot_of("checked"), false);
      put(row, slot_of("in_play_history"), false);
      put(row, slot_of("tags"), SortedJson::array());
      auto ucs = item->metadata.find("ucs");
      put(row, slot_of("ucs"), ucs_value(ucs == item->metadata.end() ? std::nullopt : std::optional<std::string>(ucs->second)));
      put(row, slot_of("title"), meta("title"));
      put(row, slot_of("producer"), meta("artist"));
      put(row, slot_of("description"), meta("description"));
      put(row, slot_of("genre"), meta("genre"));
      out.push_back({key, std::move(row)});
    }
  }
  return out;
}

// The same test that picks the two-column read in library_rows; it also holds when no field is
// wanted.
bool SoundRowLoader::lists_only_where() const { return (wanted_ & ~kWhereOnly) == 0; }

// Each row holds a start and a length in the shared `texts`, not a view, because `texts` may move
// in memory as it grows. If the first path has 5 bytes, its row is {start 0, length 5} and the
// next one starts at 5.
Result<void, CmdError> SoundRowLoader::library_where_rows(std::int32_t library_id, std::vector<std::int64_t> ids,
                                                          std::vector<WhereRows::Row>& rows, std::string& texts) {
  auto lib = libraries_.find(library_id);
  if (lib == libraries_.end()) return {};  // gone: its sounds give no item
  const Library& library = lib->second;
  // where_rows takes the first and last id as the ends of its range and searches between them, so
  // the ids must be ascending.
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  rows.reserve(ids.size());
  // Only the relative paths are kept here: the items are written from them
  // later, on whichever thread sends them.
  auto files = dbns::db::with_library(*db_, library.uuid, [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
    return where_rows(c, ids, [&](std::int64_t id, std::string_view rel) {
      // The start is taken before the append, so these two statements must stay in this order.
      rows.push_back({id, texts.size(), rel.size(), false});
      texts.append(rel);
    });
  });
  if (!files) {
    // Paths appended before the failure stay in `texts` with no row pointing at them. Later rows
    // take their start from the current size, so their offsets remain right.
    rows.clear();
    note_unreadable_library(library_id, files.error());
  }
  return {};
}

// The reading half of a pair: write_where_items turns the result into item text and must be given
// the same keys in the same order, because chunks are matched to keys by position.
Result<void, CmdError> SoundRowLoader::read_where_rows(const SoundKeys& keys, WhereRows& out) {
  // Starts from an empty result, so an object used before brings no old chunks or texts along.
  out = WhereRows{};
  for (std::size_t start = 0; start < keys.size(); start += kBatch) {
    const auto end = std::min(keys.size(), start + kBatch);
    std::map<std::int32_t, std::vector<std::int64_t>> by_library;
    for (std::size_t i = start; i < end; ++i)
      if (keys[i].library_id != 0) by_library[keys[i].library_id].push_back(keys[i].file_id);
    // A chunk is added for every batch, even one with nothing but scratch keys; skipping it would
    // shift the later chunks against their keys.
    auto& fetched = out.chunks.emplace_back();
    for (auto& [library_id, ids] : by_library) {
      auto& rows = fetched[library_id];
      ORVANE_TRY(library_where_rows(library_id, std::move(ids), rows, out.texts));
      auto by_id = [](const WhereRows::Row& a, const WhereRows::Row& b) { return a.id < b.id; };
      if (!std::is_sorted(rows.begin(), rows.end(), by_id)) std::sort(rows.begin(), rows.end(), by_id);
    }
  }
  return {};
}

// Appends the items to `joined`, separated by commas, and the end offset of each to `ends`. Two
// items of 10 bytes give the ends 10 and 21, the comma lying between them. Rows are marked as
// taken on the way, so the same `rows` cannot be written out twice.
void SoundRowLoader::write_where_items(const SoundKeys& keys, WhereRows& rows, ItemTexts& out) const {
  const bool want_id = wants("id"), want_path = wants("path");
  // What a library's items share, worked out once a chunk, not at every key
  // that turns to another library (keys sorted across libraries do).
  struct LibraryCursor {
    const Library* library = nullptr;  // none: gone, its sounds give no item
    std::vector<WhereRows::Row>* rows = nullptr;
    std::size_t next = 0;  // the row after the last taken: keys usually come in the order read
    bool plain_root = false;
    std::string id_text;  // "<uuid>:", then the id of the item being written
    std::size_t id_prefix = 0;
  };
  // The path is the root and the relative path joined by one slash, as
  // library_file_path joins them when the relative path is ASCII and has no
  // empty part (any other may be spelled otherwise on disk); written into one
  // text that every row reuses.
  std::string path;
  for (std::size_t chunk = 0, start = 0; start < keys.size() && chunk < rows.chunks.size(); ++chunk, start += kBatch) {
    const auto end = std::min(keys.size(), start + kBatch);
    auto& fetched = rows.chunks[chunk];
    std::map<std::int32_t, LibraryCursor> cursors;
    // Library keys are nonzero, so the first one in a chunk differs from this and sets the cursor.
    // Scratch keys leave both variables alone.
    std::int32_t library_now = 0;
    LibraryCursor* cursor = nullptr;
    for (std::size_t i = start; i < end; ++i) {
      const auto& key = keys[i];
      // The comma is written before it is known whether the key has an item. Each way of skipping
      // a key must take it back under the same condition, and `ends` does not change in between.
      if (!out.ends.empty()) out.joined += ',';
      if (key.library_id != 0) {
        if (key.library_id != library_now) {
          library_now = key.library_id;
          auto [at, made] = cursors.try_emplace(library_now);
          // Pointers to elements of a std::map stay valid when others are inserted, so this one
          // holds while further libraries are added.
          cursor = &at->second;
          if (made) {
            cursor->rows = &fetched[library_now];
            if (auto lib = libraries_.find(library_now); lib != libraries_.end()) {
              cursor->library = &lib->second;
              cursor->plain_root = plain_text(lib->second.root);
              cursor->id_text = lib->second.uuid + ":";
              cursor->id_prefix = cursor->id_text.size();
            }
          }
        }
        auto& items = *cursor->rows;
        auto& after = cursor->next;
        // Tries the row after the last one taken and falls back to a binary search. With rows 3,
        // 5, 9, the keys 3, 5, 9 each hit directly, while 9 followed by 3 needs the search.
        auto it = after < items.size() && items[after].id == key.file_id
                      ? items.begin() + static_cast<std::ptrdiff_t>(after)
                      : std::lower_bound(items.begin(), items.end(), key.file_id,
                                         [](const WhereRows::Row& r, std::int64_t id) { return r.id < id; });
        // After a search that ran off the end this is one past the size; the bounds test above
        // covers that at the next key.
        after = static_cast<std::size_t>(it - items.begin()) + 1;
        const Library* library = cursor->library;
        if (!library || it == items.end() || it->id != key.file_id || it->taken) {  // gone, or named twice in the batch
          if (!out.ends.empty()) out.joined.pop_back();
          continue;
        }
        it->taken = true;
        const std::string_view rel(rows.texts.data() + it->start, it->length);
        std::string& id_text = cursor->id_text;
        if (want_id) {
          // Cuts the text back to the "<uuid>:" prefix, so one buffer serves the whole library:
          // after "u:12" comes "u:" and then "u:7".
          id_text.resize(cursor->id_prefix);
          // A 64-bit number needs at most 20 characters with its sign. to_chars writes no
          // terminator, so the append stops at the pointer it returns.
          char digits[24];
          id_text.append(digits, std::to_chars(digits, digits + sizeof digits, it->id).ptr);
        }
        // Relative paths such as "/a", "a/" or "a//b", an empty one, or one with a character
        // outside plain_text go through library_file_path instead.
        const bool simple = cursor->plain_root && !rel.empty() && rel.front() != '/' && rel.back() != '/' &&
                            rel.find("//") == std::string_view::npos && plain_text(rel);
        if (want_path && simple) {
          path.assign(library->root);
          // Root "/snd" and "a.wav" give "/snd/a.wav"; a root that already ends in a slash gets no
          // second one, and an empty root adds none.
          if (!path.empty() && path.back() != '/') path += '/';
          path.append(rel);
        } else if (want_path) {
          path = domain::search::library_file_path(library->root, rel);
        }
        // When the path is not wanted, `path` has not been set for this row, but append_where_item
        // does not read it then.
        append_where_item(out.joined, wanted_, id_text, &path, rel);
        out.ends.push_back(out.joined.size());
        continue;
      }
      auto item = std::find_if(scratch_.begin(), scratch_.end(), [&](const ScratchSound& s) { return s.id == key.file_id; });
      if (item == scratch_.end()) {
        if (!out.ends.empty()) out.joined.pop_back();
        continue;
      }
      const auto position = static_cast<std::size_t>(item - scratch_.begin()) + 1;
      // A scratch sound without a path gets null, and its relative path is null because it lies in
      // no library.
      append_where_item(out.joined, wanted_, "scratch:#" + std::to_string(position), item->path.empty() ? nullptr : &item->path,
                        std::nullopt);
      out.ends.push_back(out.joined.size());
    }
  }
}

Result<std::vector<SoundRow>, CmdError> SoundRowLoader::rows(const SoundKeys& keys) {
  return rows_as<SoundRow, SortedJson>(keys);
}

Result<std::vector<TextRow>, CmdError> SoundRowLoader::text_rows(const SoundKeys& keys) {
  return rows_as<TextRow, ItemText>(keys);
}

}  // namespace orvane::cli::queries
