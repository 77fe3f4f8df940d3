// The figures of get stats and search sounds --summary.
#include "stats_figures.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <tuple>

#include "cli_queries/library_unavailable.h"
#include "base/logging.h"
#include "cli/json_text.h"
#include "cli_queries/sound_rows.h"
#include "database/libraries.h"
#include "catalogue_reads.h"
#include "eval_context.h"
#include "search_index/column_store.h"
#include "search_index/format_index.h"
#include "search_index/live_reads.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;
using search_index::RowSet;

// Keys bound into one IN list: 1200 ids are read as three statements of 500, 500 and 200 keys. The
// file rows and the UCS values share this limit.
constexpr std::size_t kKeysAStatement = 500;
constexpr const char* kUnknown = "unknown";

CmdError index_error(const std::string& text) { return CmdError::make("internal", "internal error: " + text); }

// The result indexes `length_ids_`, so the classes here must keep the order of the texts in the
// StatsTally constructor. Each bound belongs to the class above it: 999 ms gives 1, 1000 ms gives
// 2, 60000 ms gives 4, and 0 stands for a sound not analysed.
std::uint32_t length_class(std::uint32_t ms) {
  if (ms == 0) return 0;
  if (ms < 1000) return 1;
  if (ms < 10000) return 2;
  if (ms < 60000) return 3;
  return 4;
}

std::string number_or_unknown(std::uint64_t n) { return n ? std::to_string(n) : std::string(kUnknown); }

// Ids lying close together are read as one range of the table (a whole
// library, in order), which costs SQLite far less than a list of keys.
bool dense(const std::vector<std::int64_t>& ascending) {
  // The span of the ids must stay under twice their number: six ids from 10 to 19 give 9 < 12 and
  // are dense, while 1 and 100 give 99 against 4 and are not. A single id is dense. The ids must
  // be ascending, since only the first and last are looked at.
  return !ascending.empty() && static_cast<std::uint64_t>(ascending.back() - ascending.front()) < 2 * ascending.size();
}

// Each (id, column) pair of the library's `ids` (ascending), as one range when
// they lie close together, else a statement of keys at a time.
template <typename Each>
Result<void, dbns::DbError> rows_of_ids(dbns::Connection& c, const std::string& range_sql, const std::string& keys_sql,
                                        const std::vector<std::int64_t>& ids, Each each) {
  // A range also yields rows whose ids were not asked for, so `each` has to ignore ids it does not
  // know. With no ids, neither branch runs a statement and the result is success.
  if (dense(ids)) {
    const std::int64_t range[] = {ids.front(), ids.back()};
    return each_row(c, range_sql, range, each);
  }
  for (std::size_t start = 0; start < ids.size(); start += kKeysAStatement) {
    const auto n = std::min(kKeysAStatement, ids.size() - start);
    // `keys_sql` must end with an open parenthesis, which is closed here after one placeholder for
    // each key of the batch.
    ORVANE_TRY(each_row(c, keys_sql + placeholders(n) + ")", std::span(ids).subspan(start, n), each));
  }
  return {};
}

// Two parallel lists: `sounds[k]` is the place in SoundFigures::sounds of the sound with id
// `ids[k]`. Any reordering must move both together, and `ids` must stay ascending for the binary
// search in complete_library.
struct LibrarySounds {
  std::vector<std::int64_t> ids;        // ascending
  std::vector<std::uint32_t> sounds;  // the figure of each id
};

// A library's rating and UCS value of each of its sounds, under one hold of
// its connection. Its sounds stay uncounted when its files cannot be read.
void complete_library(dbns::Db& db, const LibraryInfo& library, const LibrarySounds& mine, SoundFigures& out);

}  // namespace

// The next number is the count of texts so far, and try_emplace ignores it when the text is
// already there: "wav", "flac", "wav" give 0, 1, 0. `texts_` grows only on an insertion, which
// keeps each number equal to its text's position.
std::uint32_t TextIds::id(std::string_view text) {
  auto [it, made] = ids_.try_emplace(std::string(text), size());
  if (made) texts_.emplace_back(text);
  return it->second;
}

// Walks `rows` and `sounds` in step, as the i-th row belongs to `sounds[i]`. Scratch items come
// after the library sounds and have no row, so the walk ends before them.
RowSet SoundFigures::counted_rows() const {
  RowSet out;
  std::size_t i = 0;
  for (std::uint32_t row : rows) {
    if (sounds[i].counted) out.add(row);
    ++i;
  }
  return out;
}

// Fills what the index knows in three steps: the columns, the tags, then the row count of each
// library. Rating, library and UCS keep their defaults and `counted` stays false until
// complete_figures has run. An error can leave `out` partly filled.
Result<void, CmdError> read_index_figures(search_index::IndexAccess& access, const RowSet& rows, SoundFigures& out) {
  auto& texts = out.texts;
  // Text numbers already found, by column value, so that a label is built and looked up once for
  // each distinct value instead of once a sound. kNoText marks a value not met yet.
  std::array<std::uint32_t, 256> formats, channels;
  formats.fill(kNoText);
  channels.fill(kNoText);
  // Two slots for each bit depth, integer then float, because the two have separate labels: 24 bit
  // integer uses slot 48 and 24 bit float slot 49.
  std::array<std::uint32_t, 512> depths;
  depths.fill(kNoText);
  std::map<std::uint32_t, std::uint32_t> rates;
  std::vector<std::uint32_t> visited;
  visited.reserve(rows.cardinality());
  out.sounds.reserve(out.sounds.size() + rows.cardinality());
  auto read = search_index::for_each_column_row(access, rows, [&](std::uint32_t row, const search_index::ColumnRow& c) {
    SoundFigure f;
    f.key = {c.library_id, c.file_id};
    // A negative size becomes 0 before the cast; otherwise -1 would turn into the largest unsigned
    // value and swamp the total.
    f.size = static_cast<std::uint64_t>(std::max<std::int64_t>(0, c.size_bytes));
    f.length_ms = c.duration_ms;
    auto& format = formats[c.format];
    if (format == kNoText) format = texts[kFormat].id(search_index::format_label(c.format).value_or(kUnknown));
    f.format = format;
    auto& channel = channels[c.channels];
    if (channel == kNoText) channel = texts[kChannels].id(number_or_unknown(c.channels));
    f.channels = channel;
    auto& depth = depths[std::size_t{c.bit_depth} * 2 + (c.is_float ? 1 : 0)];
    if (depth == kNoText)
      depth = texts[kBitDepth].id(c.bit_depth ? search_index::bit_depth_label(c.bit_depth, c.is_float) : kUnknown);
    f.bit_depth = depth;
    auto rate = rates.try_emplace(c.sample_rate, kNoText).first;
    if (rate->second == kNoText) rate->second = texts[kSampleRate].id(number_or_unknown(c.sample_rate));
    f.sample_rate = rate->second;
    out.sounds.push_back(f);
    visited.push_back(row);
  });
  if (!read) return unexpected(index_error(read.error()));
  // Built from the rows actually visited, not from those requested, so that the i-th row still
  // matches the i-th sound if a requested row was not visited.
  out.rows.addMany(visited.size(), visited.data());
  // Where the sounds of this call begin in `out.sounds`; 0 when it was empty before.
  const std::size_t first = out.sounds.size() - visited.size();
  // The last visited row is taken as the highest, which relies on an ascending visit. Rows 2 and 5
  // give six entries: 0 at row 2, 1 at row 5, and kNoText in the gaps.
  if (!visited.empty()) out.sound_at_row.assign(std::size_t{visited.back()} + 1, kNoText);
  for (std::size_t i = 0; i < visited.size(); ++i) out.sound_at_row[visited[i]] = static_cast<std::uint32_t>(first + i);
  auto tagged = search_index::read_tag_tree(access, [&](const search_index::TagIndex& tags) {
    // Each tag's path is resolved once and remembered, including a tag without a node, which is
    // kept as kNoText and skipped for every sound that carries it.
    std::unordered_map<std::uint32_t, std::uint32_t> path_of_tag;
    for (std::size_t i = 0; i < visited.size(); ++i) {
      SoundFigure& f = out.sounds[first + i];
      // Set before the sound's own paths are appended. The sounds must be taken in order, since
      // tags_end reads the next sound's `first_tag` as this one's end; a sound without tags gets
      // an empty run.
      f.first_tag = static_cast<std::uint32_t>(out.tag_paths.size());
      for (std::uint32_t tag : tags.tags_of_file(visited[i])) {
        auto path = path_of_tag.find(tag);
        if (path == path_of_tag.end()) {
          const search_index::TagNode* node = tags.node(tag);
          path = path_of_tag.emplace(tag, node ? texts[kTags].id(node->path) : kNoText).first;
        }
        // A path counts once a sound, as two tags of one path would otherwise count twice.
        const auto begin = out.tag_paths.begin() + f.first_tag;
        // The search covers only the part of `tag_paths` that belongs to this sound, so the same
        // path under another sound does not hide it.
        if (path->second != kNoText && std::find(begin, out.tag_paths.end(), path->second) == out.tag_paths.end())
          out.tag_paths.push_back(path->second);
      }
    }
  });
  if (!tagged) return unexpected(index_error(tagged.error()));
  auto counts = search_index::library_file_counts(access);
  if (!counts) return unexpected(index_error(counts.error()));
  for (const auto& [library, n] : *counts) out.library_rows[static_cast<std::int32_t>(library)] = n;
  return {};
}

namespace {

void complete_library(dbns::Db& db, const LibraryInfo& library, const LibrarySounds& mine, SoundFigures& out) {
  auto& texts = out.texts;
  const std::uint32_t name = texts[kLibrary].id(library.name);
  for (auto s : mine.sounds) out.sounds[s].library = name;
  // Null for an id that is not among the wanted sounds. Both the range read and the whole-library
  // UCS read return such rows, and they are dropped here.
  auto figure_of = [&](std::int64_t id) -> SoundFigure* {
    auto at = std::lower_bound(mine.ids.begin(), mine.ids.end(), id);
    if (at == mine.ids.end() || *at != id) return nullptr;
    return &out.sounds[mine.sounds[static_cast<std::size_t>(at - mine.ids.begin())]];
  };
  // The cut lies at a quarter of the indexed rows: in a library of 1000, 250 sounds read all UCS
  // values at once (250 * 4 >= 1000), while 249 are read by key. A library without a count in the
  // index is read whole.
  const auto indexed = out.library_rows.find(static_cast<std::int32_t>(library.id));
  // Most of the library: its UCS values at once; a few of its sounds: theirs.
  const bool whole = indexed == out.library_rows.end() || mine.ids.size() * 4 >= indexed->second;
  // Kept outside the callback's own result, so that a failed UCS read costs only the UCS values
  // and not the library's sounds.
  Result<void, dbns::DbError> ucs_read;
  auto files = dbns::db::with_library(db, library.uuid, [&](dbns::Connection& c) -> Result<void, dbns::DbError> {
    ORVANE_TRY(rows_of_ids(c, "SELECT id, rating FROM lib.files WHERE id BETWEEN ? AND ?",
                           "SELECT id, rating FROM lib.files WHERE id IN (", mine.ids,
                           [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
                             auto id = st.get_i64(0);
                             auto rating = st.get_opt_i64(1);
                             if (!id || !rating) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "file row")));
                             // Finding the row in the catalogue is what makes a sound count. A
                             // null rating becomes 0, and others are clamped to 0 to 5.
                             if (SoundFigure* f = figure_of(*id)) {
                               f->counted = true;
                               f->rating = static_cast<std::uint8_t>(std::clamp<std::int64_t>(rating->value_or(0), 0, 5));
                             }
                             return {};
                           }));
    // A value from which ucs_category gets no category leaves `ucs` at kNoText, which the tally
    // counts as unknown.
    auto each_ucs = [&](dbns::Statement& st) -> Result<void, dbns::DbError> {
      auto id = st.get_i64(0);
      auto value = st.get_text(1);
      if (!id || !value) return unexpected(dbns::DbError(dbns::SqliteError::conversion(0, "text")));
      if (SoundFigure* f = figure_of(*id))
        if (auto category = ucs_category(*value)) f->ucs = texts[kUcs].id(*category);
      return {};
    };
    if (whole) {
      ucs_read = each_row(c, "SELECT file_id, value FROM lib.file_metadata WHERE key = 'ucs'", {}, each_ucs);
    } else {
      // Stops at the first failed batch, leaving its error in `ucs_read` for the check after the
      // callback.
      for (std::size_t start = 0; ucs_read && start < mine.ids.size(); start += kKeysAStatement) {
        const auto n = std::min(kKeysAStatement, mine.ids.size() - start);
        ucs_read = each_row(c, "SELECT file_id, value FROM lib.file_metadata WHERE key = 'ucs' AND file_id IN (" +
                                   placeholders(n) + ")",
                            std::span(mine.ids).subspan(start, n), each_ucs);
      }
    }
    return {};
  });
  // The read may have failed after some rows were already marked as counted, so the mark is taken
  // back from all of the library's sounds, not just the remaining ones.
  if (!files) {
    // As listings do: the library's sounds are left out, the rest stands.
    for (auto s : mine.sounds) out.sounds[s].counted = false;
    logging::warn("orvane::cli", "CLI: ライブラリの音を読めず飛ばしました library_id={} error={}", library.id,
                  files.error().display());
    push_unique_text(out.warnings, could_not_read_library(library.id, files.error()) + "; its sounds are left out");
    return;
  }
  if (!ucs_read) {
    // Values read before the failure are dropped as well, so the library counts as unknown
    // throughout rather than in part.
    for (auto s : mine.sounds) out.sounds[s].ucs = kNoText;
    logging::warn("orvane::cli", "CLI: UCS の値を読めず、そのライブラリの分を不明としました library_id={} error={}", library.id,
                  ucs_read.error().display());
    push_unique_text(out.warnings, "could not read the UCS values of library #" + std::to_string(library.id) +
                                       "; its sounds count as unknown");
  }
}

}  // namespace

// Runs after read_index_figures, whose sounds it completes in place. A library that cannot be read
// ends in a warning, but a failure to load the library list or the scratch items fails the whole
// call.
Result<void, CmdError> complete_figures(const QueryServices& services, const SoundKeys& keys, SoundFigures& out) {
  // Taken before any scratch item is appended, so that the grouping below covers library sounds
  // only.
  const std::size_t library_sounds = out.sounds.size();
  if (library_sounds > 0) {
    auto list = dbns::load_library_roots(*services.db);
    if (!list) return unexpected(index_error(list.error().display()));
    std::map<std::int32_t, LibrarySounds> by_library;
    for (std::uint32_t i = 0; i < library_sounds; ++i) {
      auto& mine = by_library[out.sounds[i].key.library_id];
      mine.ids.push_back(out.sounds[i].key.file_id);
      mine.sounds.push_back(i);
    }
    for (auto& [id, mine] : by_library) {
      // A library's rows lie in ascending id already; sorted only if they do not.
      if (!std::is_sorted(mine.ids.begin(), mine.ids.end())) {
        // Ids and places are sorted as pairs so that each id keeps its own sound, then written
        // back into the two lists.
        std::vector<std::pair<std::int64_t, std::uint32_t>> pairs;
        for (std::size_t k = 0; k < mine.ids.size(); ++k) pairs.emplace_back(mine.ids[k], mine.sounds[k]);
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t k = 0; k < pairs.size(); ++k) std::tie(mine.ids[k], mine.sounds[k]) = pairs[k];
      }
      auto entry = std::find_if(list->begin(), list->end(), [&](const auto& e) { return static_cast<std::int32_t>(e.id) == id; });
      if (entry == list->end()) continue;  // gone: its sounds are not counted
      complete_library(*services.db, LibraryInfo{entry->id, entry->uuid, entry->display_name, {}}, mine, out);
      if (services.activity) services.activity->store(true);
    }
  }
  // Library id 0 marks a scratch item. Without any, the scratch list is never loaded, so trouble
  // with it cannot fail a request that does not need it.
  SoundKeys scratch;
  for (const auto& k : keys)
    if (k.library_id == 0) scratch.push_back(k);
  if (scratch.empty()) return {};
  auto loader = SoundRowLoader::load(*services.db, services.scratch);
  ORVANE_TRY(loader);
  auto rows = loader->rows(scratch);
  ORVANE_TRY(rows);
  for (const auto& r : *rows) add_stats_row(out, stats_row_of(r));
  for (auto& w : loader->take_warnings()) push_unique_text(out.warnings, std::move(w));
  return {};
}

// Appends one sound and its tag paths at the ends of their lists, which keeps the tag run of the
// sound before it unchanged. `rows` and `sound_at_row` are left alone, as the item has no index
// row.
void add_stats_row(SoundFigures& figures, const StatsRow& row) {
  auto& texts = figures.texts;
  SoundFigure f;
  f.key = row.key;
  f.size = row.size;
  f.length_ms = row.length_ms;
  f.first_tag = static_cast<std::uint32_t>(figures.tag_paths.size());
  // The set removes repeated paths, so that a path counts once a sound, as it does for sounds read
  // from the index.
  for (const auto& path : std::set<std::string>(row.tags.begin(), row.tags.end()))
    figures.tag_paths.push_back(texts[kTags].id(path));
  f.format = texts[kFormat].id(row.format.value_or(kUnknown));
  f.channels = texts[kChannels].id(number_or_unknown(row.channels));
  f.bit_depth = texts[kBitDepth].id(row.bit_depth.value_or(kUnknown));
  f.sample_rate = texts[kSampleRate].id(number_or_unknown(row.sample_rate));
  f.library = texts[kLibrary].id(row.library);
  if (row.ucs_category) f.ucs = texts[kUcs].id(*row.ucs_category);
  f.rating = row.rating;
  f.counted = true;
  figures.sounds.push_back(f);
}

// To be built once the figures are complete: the counters are sized to the texts known at this
// point, and a text added later would have a number beyond their end.
StatsTally::StatsTally(SoundFigures& figures) : figures_(figures) {
  auto& texts = figures_.texts;
  const char* classes[] = {kUnknown, "short", "medium", "long", "very_long"};
  for (std::size_t i = 0; i < length_ids_.size(); ++i) length_ids_[i] = texts[kLength].id(classes[i]);
  // One text for each value a byte can hold, so that a rating can be used as an index unchecked.
  // Unused ones do not show up, since only counted texts are written.
  for (std::size_t r = 0; r < rating_ids_.size(); ++r) rating_ids_[r] = texts[kRating].id(std::to_string(r));
  unknown_ucs_ = texts[kUcs].id(kUnknown);
  for (std::size_t b = 0; b < kBreakdownCount; ++b) counts_[b].n.assign(texts[b].size(), 0);
  categories_.n.assign(texts[kUcs].size(), 0);
}

// Does not test `counted`; choosing which sounds to add is up to the caller.
void StatsTally::add(std::size_t sound) {
  const SoundFigure& f = figures_.sounds[sound];
  ++files_;
  length_ms_ += f.length_ms;
  // The total stops at the largest 64-bit value instead of wrapping round to a small one.
  size_ = size_ > std::numeric_limits<std::uint64_t>::max() - f.size ? std::numeric_limits<std::uint64_t>::max() : size_ + f.size;
  counts_[kFormat].add(f.format);
  counts_[kChannels].add(f.channels);
  counts_[kBitDepth].add(f.bit_depth);
  counts_[kSampleRate].add(f.sample_rate);
  const std::uint32_t length = length_class(f.length_ms);
  counts_[kLength].add(length_ids_[length]);
  counts_[kRating].add(rating_ids_[f.rating]);
  for (std::uint32_t t = f.first_tag, end = figures_.tags_end(sound); t < end; ++t) counts_[kTags].add(figures_.tag_paths[t]);
  // A sound without a category counts as "unknown" in the breakdown but is kept out of
  // `categories_`, so it takes no place among the top categories in summary().
  counts_[kUcs].add(f.ucs == kNoText ? unknown_ucs_ : f.ucs);
  if (f.ucs != kNoText) categories_.add(f.ucs);
  counts_[kLibrary].add(f.library);
  // A length of 0 falls in no histogram bucket, so the buckets can add up to less than `files_`. A
  // bound opens the next bucket: 2999 ms goes to bucket 1, 3000 ms to bucket 2, and 60000 ms to
  // the last, 5.
  if (f.length_ms != 0) {
    static constexpr std::uint32_t kBounds[] = {1000, 3000, 10000, 30000, 60000};
    std::size_t b = 0;
    while (b < 5 && f.length_ms >= kBounds[b]) ++b;
    ++buckets_[b];
  }
  // Ratings above 5 join the last slot here, while the breakdown keeps them under their own
  // number: a 7 counts as 5 in this distribution and as "7" there.
  ++ratings_[std::min<std::uint8_t>(f.rating, 5)];
}

void StatsTally::clear() {
  for (auto& c : counts_) c.clear();
  categories_.clear();
  files_ = length_ms_ = size_ = 0;
  buckets_.fill(0);
  ratings_.fill(0);
}

SortedJson StatsTally::stats() const {
  // Indexed by Breakdown, so the names must follow the order of that enum.
  static const char* kKeys[kBreakdownCount] = {"bit_depth", "channels", "format",      "length", "library",
                                               "rating",    "sample_rate", "tags", "ucs"};
  SortedJson breakdown = SortedJson::object();
  for (std::size_t b = 0; b < kBreakdownCount; ++b) {
    SortedJson counted = SortedJson::object();
    for (auto id : counts_[b].touched) counted[figures_.texts[b].text(id)] = counts_[b].n[id];
    breakdown[kKeys[b]] = std::move(counted);
  }
  return SortedJson{{"breakdown", std::move(breakdown)},
                    {"files", files_},
                    {"length_s", static_cast<double>(length_ms_) / 1000.0},
                    {"size_bytes", size_}};
}

// The members are written in byte order of their names, with `groups` between `files` and
// `length_s` and `warnings` last. A new member has to go in its sorted place to keep the text
// equal to a dump of the object.
void StatsTally::append_stats(std::string& out, const std::string* groups, const std::vector<std::string>* warnings) const {
  // Each entry holds the quoted name, the colon and the opening brace; the closing brace is
  // written after the counts.
  static const char* kKeys[kBreakdownCount] = {"\"bit_depth\":{", "\"channels\":{", "\"format\":{",
                                               "\"length\":{",    "\"library\":{",  "\"rating\":{",
                                               "\"sample_rate\":{", "\"tags\":{",    "\"ucs\":{"};
  out += "{\"breakdown\":{";
  std::vector<std::uint32_t> ids;
  for (std::size_t b = 0; b < kBreakdownCount; ++b) {
    if (b) out += ',';
    out += kKeys[b];
    // In byte order of their texts, as the object's keys are written.
    const TextIds& texts = figures_.texts[b];
    // Sorted in a copy, because `touched` holds the order of first counting and this method is
    // const.
    ids.assign(counts_[b].touched.begin(), counts_[b].touched.end());
    std::sort(ids.begin(), ids.end(), [&](std::uint32_t x, std::uint32_t y) { return texts.text(x) < texts.text(y); });
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i) out += ',';
      append_json_string(out, texts.text(ids[i]));
      out += ':';
      out += std::to_string(counts_[b].n[ids[i]]);
    }
    out += '}';
  }
  out += "},\"files\":";
  out += std::to_string(files_);
  // The text is inserted as it stands, without escaping, so it must already be valid JSON.
  if (groups) {
    out += ",\"groups\":";
    out += *groups;
  }
  out += ",\"length_s\":";
  append_json_number(out, static_cast<double>(length_ms_) / 1000.0);
  out += ",\"size_bytes\":";
  out += std::to_string(size_);
  if (warnings && !warnings->empty()) {
    out += ",\"warnings\":";
    append_json_strings(out, *warnings);
  }
  out += '}';
}

SortedJson StatsTally::summary() const {
  // The same bounds as in add(), which fills the buckets labelled here; change both together.
  // Divided by 1000 they give the edges 0, 1, 3, 10, 30 and 60 seconds, and the last bucket has a
  // null upper edge.
  static constexpr std::uint32_t kBounds[] = {1000, 3000, 10000, 30000, 60000};
  SortedJson histogram = SortedJson::array();
  for (std::size_t b = 0; b < 6; ++b)
    histogram.push_back({{"min_s", b == 0 ? 0 : kBounds[b - 1] / 1000},
                         {"max_s", b == 5 ? SortedJson(nullptr) : SortedJson(kBounds[b] / 1000)},
                         {"count", buckets_[b]}});
  SortedJson rating = SortedJson::array();
  for (int i = 0; i < 6; ++i) rating.push_back({{"rating", i}, {"count", ratings_[static_cast<std::size_t>(i)]}});
  // Holds pointers to the names in `texts` instead of copies; they stay valid because no text is
  // added while this runs.
  std::vector<std::pair<const std::string*, std::uint64_t>> top;
  for (auto id : categories_.touched) top.emplace_back(&figures_.texts[kUcs].text(id), categories_.n[id]);
  // By count, equal counts in byte order of their names.
  std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : *a.first < *b.first; });
  // Cut after sorting, so that with equal counts around the fifteenth place the names first in
  // byte order stay.
  if (top.size() > 15) top.resize(15);
  SortedJson ucs = SortedJson::array();
  for (const auto& [category, n] : top) ucs.push_back({{"category", *category}, {"count", n}});
  return SortedJson{{"length_histogram", std::move(histogram)}, {"rating_distribution", std::move(rating)},
                    {"top_ucs_categories", std::move(ucs)}};
}

}  // namespace orvane::cli::queries
