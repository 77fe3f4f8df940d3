/*
 * Two test doubles for the ports the search service uses. FakeIndex answers queries from a vector
 * of sounds, where the position in the vector is the row number; FakeCatalogue turns file keys
 * into full rows from a map. They share no state, so a test gives a sound to both, and the pair of
 * library id and file id links a hit to its row. Public counters and settable fields let a test
 * check how much work was asked for and bring about failures.
 */
#pragma once
// An in-memory index and catalogue that behave like the real ones where the
// search service can tell: ordered, limited hits; rows that keep their
// positions until a swap; a catalogue that can lose a library.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "domain_search/catalogue_port.h"
#include "domain_search/index_port.h"
#include "domain_search/live_index.h"
#include "search_index/search.h"

namespace orvane::domain::search::testing {

// One value feeds both doubles. It does not hold its row number, which comes from its place in the
// vector given to FakeIndex.
struct FakeSound {
  std::uint32_t library_id = 1;
  std::int64_t file_id = 0;
  std::string file_name;
  std::uint8_t rating = 0;
  std::uint32_t dir_id = 0;
  std::vector<std::uint32_t> tags;
};

// The lease arguments are not looked at; the lease rule is kept by read_lease alone. State has no
// lock, so one thread at a time may use it.
class FakeIndex final : public SearchIndexPort {
 public:
  explicit FakeIndex(std::vector<FakeSound> sounds = {}) : sounds_(std::move(sounds)) {}

  // A rebuilt index goes live: positions change, the generation moves on.
  void swap_in(std::vector<FakeSound> sounds) {
    sounds_ = std::move(sounds);
    ++generation_;
  }
  // Rebuilt in place: positions change, the generation does not.
  void rebuild_in_place(std::vector<FakeSound> sounds) { sounds_ = std::move(sounds); }
  // A rating edited in place, as a catalogue write patches the live index:
  // positions and generation stay, the edit epoch moves.
  void rate_in_place(std::uint32_t row, std::uint8_t rating) {
    // The epoch moves before and after the edit, so it is odd while the edit runs: 0, 1, then 2. A
    // reader that compares the epoch from before with the one after sees the change. at() throws
    // for a row out of range.
    ++edit_epoch_;
    sounds_.at(row).rating = rating;
    ++edit_epoch_;
  }

  // Counts run_query calls; execute and facet_counts leave it alone.
  int queries = 0;
  // Counts leases granted, not those refused.
  int leases = 0;
  // Rows put in order by sort_rows and sort_first_rows, summed over calls.
  std::size_t rows_sorted = 0;
  std::set<std::uint32_t> known_tags;  // tags the index knows besides those on sounds
  // While set, read_lease fails, which lets a test follow the service's error path.
  bool poison_guard = false;

  Result<std::unique_ptr<IndexReadLease>, std::string> read_lease() override {
    if (poison_guard) {
      return unexpected(std::string(
          "rebuild guard poisoned (read): poisoned lock: another task failed inside"));
    }
    // Two leases at once on one thread could deadlock behind a waiting swap.
    if (outstanding_ > 0) return unexpected(std::string("nested index lease"));
    ++leases;
    // Creating the Lease raises outstanding_, so the next read_lease fails until this one is
    // destroyed.
    return std::unique_ptr<IndexReadLease>(new Lease(outstanding_));
  }
  std::uint64_t generation() const override { return generation_; }
  // Fixed at 0: through this fake no rebuild is ever seen running.
  std::uint64_t active_rebuilds() const override { return 0; }
  std::uint64_t edit_epoch() const override { return edit_epoch_; }

  Result<IndexHits, std::string> run_query(IndexReadLease&, const IndexQuery& q) override {
    ++queries;
    IndexHits hits;
    RowSet all = match(q, true, true);
    // Counted before the limit cuts the list: five matches with a limit of 2 give total 5 and two
    // rows.
    hits.total = static_cast<std::uint32_t>(all.cardinality());
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r : all) rows.push_back(r);
    // Sorting has to come before the cut, or the limit would keep the lowest row numbers instead
    // of the first hits in order.
    sort(rows, q.sort_field, q.descending);
    if (rows.size() > q.limit) rows.resize(q.limit);
    hits.rows = std::move(rows);
    return hits;
  }
  Result<RowSet, std::string> execute(IndexReadLease&, const IndexQuery& q) override { return match(q, true, true); }
  // Each facet leaves out its own filter, so the counts also cover values not picked. With library
  // 1 selected, libraries still counts matches in library 2, while tags counts just the sounds in
  // library 1.
  Result<FacetCounts, std::string> facet_counts(IndexReadLease&, const IndexQuery& q) override {
    std::map<std::uint32_t, std::uint32_t> libraries, dirs, tags;
    for (std::uint32_t r : match(q, false, true)) {
      ++libraries[sounds_[r].library_id];
      ++dirs[sounds_[r].dir_id];
    }
    for (std::uint32_t r : match(q, true, false)) {
      // A sound with two tags adds one to both, so tag counts can sum to more than the number of
      // sounds.
      for (std::uint32_t t : sounds_[r].tags) ++tags[t];
    }
    // Copying from std::map yields the counts in ascending id order.
    auto flat = [](const std::map<std::uint32_t, std::uint32_t>& m) {
      return std::vector<IdCount>(m.begin(), m.end());
    };
    return FacetCounts{flat(libraries), flat(dirs), flat(tags), search_index::query_selects_nothing(to_index_query(q))};
  }
  // The result lines up with `keys`: one entry each, nullopt for a key no sound has.
  Result<std::vector<std::optional<std::uint32_t>>, std::string> rows_for_keys(IndexReadLease&, 
      std::span<const FileKey> keys) override {
    std::vector<std::optional<std::uint32_t>> out;
    for (const FileKey& k : keys) {
      std::optional<std::uint32_t> row;
      for (std::uint32_t r = 0; r < sounds_.size(); ++r) {
        // The scan runs on after a match, so if two sounds share a key the later row wins.
        if (sounds_[r].library_id == k.library_id && sounds_[r].file_id == k.file_id) row = r;
      }
      out.push_back(row);
    }
    return out;
  }
  Result<std::vector<std::optional<FileKey>>, std::string> keys_for_rows(IndexReadLease&, 
      std::span<const std::uint32_t> rows) override {
    std::vector<std::optional<FileKey>> out;
    for (std::uint32_t r : rows) {
      // A row past the end, such as one kept from a longer list before a swap, gives nullopt and
      // holds its place, so results still line up with `rows`.
      if (r < sounds_.size()) {
        out.push_back(FileKey{sounds_[r].library_id, sounds_[r].file_id});
      } else {
        out.push_back(std::nullopt);
      }
    }
    return out;
  }
  Result<void, std::string> sort_rows(IndexReadLease&, std::vector<std::uint32_t>& rows, SortField field,
                                      bool descending) override {
    rows_sorted += rows.size();
    sort(rows, field, descending);
    return {};
  }
  Result<void, std::string> sort_first_rows(IndexReadLease&, std::vector<std::uint32_t>& rows, std::size_t count,
                                            SortField field, bool descending) override {
    // The whole list ends in order; only the first `count` are counted, as
    // the index orders only those.
    rows_sorted += std::min(count, rows.size());
    sort(rows, field, descending);
    return {};
  }
  Result<RowSet, std::string> library_rows(IndexReadLease&, std::uint32_t library_id) override {
    RowSet out;
    for (std::uint32_t r = 0; r < sounds_.size(); ++r) {
      if (sounds_[r].library_id == library_id) out.add(r);
    }
    return out;
  }
  // Directory paths: (library, path) -> dir id; a dir's rows are its own (no nesting).
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> dir_paths;
  Result<std::optional<std::uint32_t>, std::string> dir_id_for_path(IndexReadLease&, std::uint32_t library_id,
                                                                    const std::string& path) override {
    auto it = dir_paths.find({library_id, path});
    if (it == dir_paths.end()) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(it->second);
  }
  Result<std::optional<std::pair<std::uint32_t, std::string>>, std::string> dir_location(
      IndexReadLease&, std::uint32_t dir_id) override {
    // Reverse lookup by scanning: if two paths share an id, the first in key order is returned.
    for (const auto& [key, id] : dir_paths) {
      if (id == dir_id) return std::optional<std::pair<std::uint32_t, std::string>>(key);
    }
    return std::optional<std::pair<std::uint32_t, std::string>>{};
  }
  Result<RowSet, std::string> dir_rows_deep(IndexReadLease&, std::uint32_t dir_id) override {
    RowSet out;
    for (std::uint32_t r = 0; r < sounds_.size(); ++r) {
      if (sounds_[r].dir_id == dir_id) out.add(r);
    }
    return out;
  }
  // Matches the tag id itself. A FakeSound holds no tag tree, so tags beneath it are not followed.
  Result<RowSet, std::string> files_with_tag_deep(IndexReadLease&, std::uint32_t tag_id) override {
    RowSet out;
    for (std::uint32_t r = 0; r < sounds_.size(); ++r) {
      const auto& t = sounds_[r].tags;
      if (std::find(t.begin(), t.end(), tag_id) != t.end()) out.add(r);
    }
    return out;
  }
  Result<bool, std::string> has_tag(IndexReadLease&, std::uint32_t tag_id) override {
    // Lets a tag exist without any sound carrying it.
    if (known_tags.count(tag_id)) return true;
    for (const auto& s : sounds_) {
      if (std::find(s.tags.begin(), s.tags.end(), tag_id) != s.tags.end()) return true;
    }
    return false;
  }
  // This and the rebuild below succeed without doing anything, as the fake keeps no folder index.
  Result<void, std::string> clear_folder_index() override { return {}; }
  Result<void, std::string> rebuild_folder_index() override { return {}; }

 private:
  // Counts itself in and out of the index's counter by reference, so a lease must be destroyed
  // before its FakeIndex.
  struct Lease final : IndexReadLease {
    explicit Lease(int& n) : outstanding(n) { ++outstanding; }
    ~Lease() override { --outstanding; }
    int& outstanding;
  };
  int outstanding_ = 0;

  // The list must have a value; the callers test the optional first.
  static bool listed(const std::optional<std::vector<std::uint32_t>>& list, std::uint32_t id) {
    return std::find(list->begin(), list->end(), id) != list->end();
  }
  // `scope` false ignores library_ids and scope_dir_ids, and `tags` false ignores tag_ids, as
  // facet_counts needs. The text, the library set and the excluded libraries apply in both cases.
  RowSet match(const IndexQuery& q, bool scope, bool tags) const {
    RowSet out;
    for (std::uint32_t r = 0; r < sounds_.size(); ++r) {
      const FakeSound& s = sounds_[r];
      // A case-sensitive substring test on the file name; text that is present but empty matches
      // all sounds.
      if (q.text && s.file_name.find(*q.text) == std::string::npos) continue;
      // An absent list sets no limit, but a list that is present and empty lets nothing through.
      // The same holds for the directory and library set filters below.
      if (scope && q.library_ids && !listed(q.library_ids, s.library_id)) continue;
      if (scope && q.scope_dir_ids && !listed(q.scope_dir_ids, s.dir_id)) continue;
      if (q.library_set_ids && !listed(q.library_set_ids, s.library_id)) continue;
      if (q.excluded_library_ids && listed(q.excluded_library_ids, s.library_id)) continue;
      if (tags && q.tag_ids) {
        auto has = [&](std::uint32_t t) {
          return std::find(s.tags.begin(), s.tags.end(), t) != s.tags.end();
        };
        // With an empty tag list, any_of is false and rejects all sounds, while all_of is true and
        // keeps them.
        bool ok = q.tag_any ? std::any_of(q.tag_ids->begin(), q.tag_ids->end(), has)
                            : std::all_of(q.tag_ids->begin(), q.tag_ids->end(), has);
        if (!ok) continue;
      }
      out.add(r);
    }
    return out;
  }
  // Rating and Filename have an order of their own; other fields sort by name ascending, whatever
  // the direction.
  void sort(std::vector<std::uint32_t>& rows, SortField field, bool descending) const {
    std::sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
      const FakeSound& x = sounds_[a];
      const FakeSound& y = sounds_[b];
      if (field == SortField::Rating && x.rating != y.rating) {
        return descending ? x.rating > y.rating : x.rating < y.rating;
      }
      if (field == SortField::Filename && x.file_name != y.file_name) {
        return descending ? x.file_name > y.file_name : x.file_name < y.file_name;
      }
      // Equal ratings fall back to the name ascending even when descending: ratings 3 "b", 5 "c",
      // 3 "a" give c, a, b. The row number comes last, so the order is total and std::sort gives
      // the same result each time.
      if (x.file_name != y.file_name) return x.file_name < y.file_name;
      return a < b;
    });
  }

  std::vector<FakeSound> sounds_;
  std::uint64_t generation_ = 1;
  std::uint64_t edit_epoch_ = 0;
};

// The fields are public so a test can change a row, hide a library or set an error between calls.
class FakeCatalogue final : public CataloguePort {
 public:
  std::map<FileKey, FileRow> rows;
  std::set<std::uint32_t> unreadable_libraries;  // skipped like a deleted meta.db
  // Handed back as it stands. The default is a success holding no set, which differs from a set
  // with no members; assign an error to make the lookup fail.
  Result<std::optional<std::vector<std::uint32_t>>, std::string> library_set =
      std::optional<std::vector<std::uint32_t>>{};
  // A folder without an entry yields nullopt; an entry can hold a scope or an error.
  std::map<std::uint32_t, Result<std::optional<std::vector<std::uint32_t>>, std::string>> folders;
  int fetches = 0;
  // Counts the keys asked for, so duplicates and keys without a row are included.
  std::size_t keys_fetched = 0;

  void add(const FakeSound& s) {
    FileRow row;
    row.library_id = static_cast<std::int32_t>(s.library_id);
    row.id = static_cast<std::uint32_t>(s.file_id);
    row.file_name = s.file_name;
    row.relative_path = s.file_name;
    row.rating = s.rating;
    row.display_name = "lib" + std::to_string(s.library_id);
    // Adding the same key again replaces the earlier row.
    rows[FileKey{s.library_id, s.file_id}] = row;
  }

  Result<std::vector<FileRow>, std::string> fetch_files_by_keys(
      std::span<const FileKey> keys) override {
    ++fetches;
    keys_fetched += keys.size();
    std::vector<FileRow> out;
    std::set<FileKey> seen;
    for (const FileKey& k : keys) {
      // Hidden libraries, repeated keys and unknown keys drop out, so the result can be shorter
      // than `keys` and has to be matched by key, not by position. Keys A, A, B with no row for B
      // return one row.
      if (unreadable_libraries.count(k.library_id) || !seen.insert(k).second) continue;
      auto it = rows.find(k);
      if (it != rows.end()) out.push_back(it->second);
    }
    return out;
  }
  // Drawn from what the rows hold, so a test that rewrites a row moves it.
  Result<CatalogueMark, std::string> rows_mark(
      std::span<const std::uint32_t> library_ids) override {
    CatalogueMark mark;
    for (std::uint32_t id : library_ids) {
      // Starting from the hidden flag makes the mark move when a library is lost, though its rows
      // stay in the map.
      std::size_t h = std::hash<bool>{}(unreadable_libraries.count(id) != 0);
      // Relies on FileKey ordering by library and then file id: the lowest possible file id finds
      // the library's first row, and the loop stops at the next library.
      for (auto it = rows.lower_bound(FileKey{id, INT64_MIN});
           it != rows.end() && it->first.library_id == id; ++it) {
        const FileRow& r = it->second;
        for (const std::string* text : {&r.file_name, &r.relative_path, &r.display_name, &r.root}) {
          h = h * 31 + std::hash<std::string>{}(*text);
        }
        // The id is shifted by 8 bits, so a rating up to 255 does not overlap it.
        h = h * 31 + r.rating + (static_cast<std::size_t>(r.id) << 8);
      }
      mark.push_back(static_cast<std::int64_t>(h));
    }
    return mark;
  }
  Result<std::optional<std::vector<std::uint32_t>>, std::string> library_set_member_ids() override {
    return library_set;
  }
  // Serves the lookups in both directions; an id or uuid not in it gives nullopt and no error.
  std::map<std::uint32_t, std::string> uuids;  // library id -> uuid
  Result<std::optional<std::uint32_t>, std::string> library_id_for_uuid(const std::string& uuid) override {
    for (const auto& [id, u] : uuids) {
      if (u == uuid) return std::optional<std::uint32_t>(id);
    }
    return std::optional<std::uint32_t>{};
  }
  Result<std::optional<std::string>, std::string> library_uuid_for_id(std::uint32_t id) override {
    auto it = uuids.find(id);
    if (it == uuids.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Result<std::optional<std::vector<std::uint32_t>>, std::string> organizing_folder_scope_ids(
      std::uint32_t folder_id) override {
    auto it = folders.find(folder_id);
    if (it == folders.end()) return std::optional<std::vector<std::uint32_t>>{};
    return it->second;
  }
};

}  // namespace orvane::domain::search::testing
