// Payloads of column_store.bin, tag_index.bin, scope_index.bin, sorted_lists.bin.
//   column_store.bin: N u32, then the fifteen columns of N elements each
//   tag_index.bin:    N tags, R root ids, F file_to_tags entries, T tag_to_files entries
//   scope_index.bin:  D nodes, R library roots, F dir files, L library files
//   sorted_lists.bin: L lists (key code u8, form u8, then C u32 and C rows, a
//                     bitmap of run starts, or S u32 and S bitmaps of
//                     stretches), P u32, P positions
#include <fmt/format.h>

#include <array>
#include <map>

#include "codecs.h"
#include "list_forms.h"

namespace orvane::search_index {
namespace {

// Elements go out as they lie in memory, with no length in front. The reader has to know N and the
// same element type, so changing a column's type changes the file format.
template <typename T>
void write_column(PayloadWriter& w, const std::vector<T>& column) {
  w.raw(column.data(), column.size() * sizeof(T));
}

// Writes the same bytes whether or not the column holds its values as one plain vector, so the
// decoder need not know which form was saved.
void write_column(PayloadWriter& w, const Int64Column& column) {
  if (const std::vector<std::int64_t>* values = column.whole()) {
    write_column(w, *values);
    return;
  }
  // The saved form is the values whole, written a stretch at a time.
  std::int64_t buffer[4096];
  // Values are unpacked through operator[] into the buffer, which is handed over once full or at
  // the end. A column of 10,000 goes out as 4096, 4096 and 1808 values; an empty one writes
  // nothing.
  for (std::size_t at = 0; at < column.size();) {
    const std::size_t n = std::min(column.size() - at, std::size(buffer));
    for (std::size_t k = 0; k < n; ++k) buffer[k] = column[at + k];
    w.raw(buffer, n * sizeof(std::int64_t));
    at += n;
  }
}

template <typename T>
Result<void, IndexFileError> read_column(PayloadCursor& c, std::vector<T>& column, std::uint32_t n) {
  // The bytes are taken before the column is resized: a count the cursor refuses returns its error
  // here, before memory is set aside for that many elements.
  ORVANE_TRY_ASSIGN(auto bytes, c.bytes(std::size_t{n} * sizeof(T)));
  column.resize(n);
  // An empty column has no storage: memcpy must not see its null pointer.
  if (n > 0) std::memcpy(column.data(), bytes.data(), bytes.size());
  return {};
}

// The saved values are full 64-bit ones, so they are read straight into the column's wide vector.
Result<void, IndexFileError> read_column(PayloadCursor& c, Int64Column& column, std::uint32_t n) {
  return read_column(c, column.wide(), n);
}

// A list with its own length in front, unlike a column. read_ids is its mirror and relies on each
// id taking four bytes.
void write_ids(PayloadWriter& w, const std::vector<std::uint32_t>& ids, std::string_view label) {
  w.count(ids.size(), label);
  w.raw(ids.data(), ids.size() * 4);
}

Result<std::vector<std::uint32_t>, IndexFileError> read_ids(PayloadCursor& c, std::string_view label) {
  ORVANE_TRY_ASSIGN(auto n, c.count(label));
  std::vector<std::uint32_t> ids;
  // An empty list is valid: with n at 0 the read takes no bytes and the vector stays empty.
  ORVANE_TRY(read_column(c, ids, n));
  return ids;
}

// How a list is saved: its rows; a descending list as where its ascending
// list's runs start (that list reversed run by run); a list of few keys as
// its stretches in file-name order.
enum class ListForm : std::uint8_t { Whole = 0, RunsReversed = 1, Stretches = 2 };
// The list the others lean on: it is saved whole or not at all, and stretches are measured against
// it. The code below also takes each odd key as the descending twin of the even key before it (p
// and p - 1), so new sort keys must keep that pairing.
constexpr int kNamesList = static_cast<int>(SortKey::FileNameAsc);

}  // namespace

void encode_column_store(PayloadWriter& w, const ColumnStore& s) {
  // Asks for the count's four bytes and 58 bytes a row up front; 1,000 rows ask for 58,004 bytes.
  // Revisit the figure when a column is added or changes width.
  w.reserve(std::size_t{s.row_count} * 58 + 4);
  w.count(s.row_count, "column_store.count");
  // Nothing in the payload names a column, so its place is its only identity. This order must
  // match decode_column_store: two swapped columns of equal width would still decode, with their
  // values exchanged.
  write_column(w, s.file_id);
  write_column(w, s.library_id);
  write_column(w, s.dir_id);
  write_column(w, s.format);
  write_column(w, s.duration_ms);
  write_column(w, s.channels);
  write_column(w, s.bit_depth);
  write_column(w, s.is_float);
  write_column(w, s.bit_rate);
  write_column(w, s.sample_rate);
  write_column(w, s.has_loop);
  write_column(w, s.size_bytes);
  write_column(w, s.modified_at);
  write_column(w, s.scanned_at);
  write_column(w, s.rating);
}

Result<ColumnStore, IndexFileError> decode_column_store(PayloadCursor& c) {
  ColumnStore s;
  ORVANE_TRY_ASSIGN(auto n, c.count("column_store.count"));
  // The braces run the fifteen reads from left to right, which is what keeps the cursor in step
  // with the encoder. All of them run before the loop looks at a result, and the loop returns the
  // first error in column order.
  for (auto r : {read_column(c, s.file_id, n), read_column(c, s.library_id, n),
                 read_column(c, s.dir_id, n), read_column(c, s.format, n),
                 read_column(c, s.duration_ms, n), read_column(c, s.channels, n),
                 read_column(c, s.bit_depth, n), read_column(c, s.is_float, n),
                 read_column(c, s.bit_rate, n), read_column(c, s.sample_rate, n),
                 read_column(c, s.has_loop, n), read_column(c, s.size_bytes, n),
                 read_column(c, s.modified_at, n), read_column(c, s.scanned_at, n),
                 read_column(c, s.rating, n)}) {
    ORVANE_TRY(r);
  }
  // A file byte can hold any value, so both flag columns are brought to exactly 0 or 1; a stored 5
  // becomes 1.
  for (auto& b : s.is_float) b = b != 0 ? 1 : 0;
  for (auto& b : s.has_loop) b = b != 0 ? 1 : 0;
  s.row_count = n;
  return s;
}

// The map's key is not written, only node.id, and the decoder files each tag under that, so the
// two must agree. The path lookup is not saved either: the decoder rebuilds it from the nodes'
// paths.
void encode_tag_index(PayloadWriter& w, const TagIndex& t) {
  w.count(t.tags.size(), "tag_index.tags");
  for (const auto& [id, node] : t.tags) {
    w.u32(node.id);
    w.str(node.name);
    // The 0 only fills the argument when there is no parent; the flag before it is what tells a
    // root tag from a child of tag 0.
    w.opt_u32(node.parent_id.has_value(), node.parent_id.value_or(0));
    w.str(node.path);
    w.opt_str(node.color);
    w.str(node.mode);
    write_ids(w, node.children, "tag_node.children");
    w.u32(node.sort_order);
    w.boolean(node.flag);
  }
  write_ids(w, t.root_tag_ids, "tag_index.root_tag_ids");
  w.count(t.file_to_tags.size(), "tag_index.file_to_tags");
  t.file_to_tags.for_each([&](std::uint32_t row, const std::vector<std::uint32_t>& ids) {
    w.u32(row);
    write_ids(w, ids, "tag_index.file_to_tags.tags");
  });
  w.count(t.tag_to_files.size(), "tag_index.tag_to_files");
  for (const auto& [id, rows] : t.tag_to_files) {
    w.u32(id);
    w.bitmap(rows);
  }
}

Result<TagIndex, IndexFileError> decode_tag_index(PayloadCursor& c) {
  std::unordered_map<std::uint32_t, TagNode> tags;
  std::unordered_map<std::string, std::uint32_t> paths;
  ORVANE_TRY_ASSIGN(auto n, c.count("tag_index.tags"));
  for (std::uint32_t i = 0; i < n; ++i) {
    TagNode node;
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY_ASSIGN(auto name, c.str());
    ORVANE_TRY_ASSIGN(auto parent, c.opt_u32());
    ORVANE_TRY_ASSIGN(auto path, c.str());
    ORVANE_TRY_ASSIGN(auto color, c.opt_str());
    ORVANE_TRY_ASSIGN(auto mode, c.str());
    ORVANE_TRY_ASSIGN(auto children, read_ids(c, "tag_node.children"));
    ORVANE_TRY_ASSIGN(auto sort_order, c.u32());
    ORVANE_TRY_ASSIGN(auto flag, c.boolean());
    node = TagNode{id, std::move(name), parent, std::move(path), std::move(color), std::move(mode),
                   std::move(children), sort_order, flag};
    // Must come before the next line, which moves the node and its path away. If two tags share a
    // path, the later one in the file owns it.
    paths[node.path] = id;
    tags[id] = std::move(node);
  }
  ORVANE_TRY_ASSIGN(auto roots, read_ids(c, "tag_index.root_tag_ids"));
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> file_to_tags;
  ORVANE_TRY_ASSIGN(auto files, c.count("tag_index.file_to_tags"));
  for (std::uint32_t i = 0; i < files; ++i) {
    ORVANE_TRY_ASSIGN(auto row, c.u32());
    ORVANE_TRY_ASSIGN(auto ids, read_ids(c, "tag_index.file_to_tags.tags"));
    file_to_tags[row] = std::move(ids);
  }
  std::unordered_map<std::uint32_t, RowSet> tag_to_files;
  ORVANE_TRY_ASSIGN(auto tag_entries, c.count("tag_index.tag_to_files"));
  for (std::uint32_t i = 0; i < tag_entries; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY_ASSIGN(auto rows, c.bitmap());
    tag_to_files[id] = std::move(rows);
  }
  // The index is built only once every part has been read; an error earlier returns without
  // handing back a partial one.
  return TagIndex::from_parts(std::move(tags), std::move(paths), std::move(roots),
                              std::move(file_to_tags), std::move(tag_to_files));
}

void encode_scope_index(PayloadWriter& w, const ScopeIndex& s) {
  w.count(s.nodes.size(), "scope_index.dirs");
  for (const auto& [id, n] : s.nodes) {
    w.u32(n.id);
    w.str(n.path);
    w.str(n.name);
    w.opt_u32(n.parent.has_value(), n.parent.value_or(0));
    w.u32(n.library_id);
    // The children are flattened to a plain id list for the file; the decoder wraps them in an
    // IdList again.
    write_ids(w, n.children.to_vector(), "dir_node.children");
    w.u32(n.direct_file_count);
    w.u32(n.subtree_file_count);
  }
  w.count(s.library_roots.size(), "scope_index.library_root");
  for (const auto& [library, root] : s.library_roots) {
    w.u32(library);
    w.u32(root);
  }
  w.count(s.dir_files.size(), "scope_index.dir_to_files");
  s.dir_files.for_each_set([&](std::uint32_t id, const RowSet& rows) {
    w.u32(id);
    w.bitmap(rows);
  });
  w.count(s.library_files_map.size(), "scope_index.library_to_files");
  for (const auto& [library, rows] : s.library_files_map) {
    w.u32(library);
    w.bitmap(rows);
  }
}

Result<ScopeIndex, IndexFileError> decode_scope_index(PayloadCursor& c) {
  ScopeIndex folders;
  ORVANE_TRY_ASSIGN(auto n, c.count("scope_index.dirs"));
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY_ASSIGN(auto path, c.str());
    ORVANE_TRY_ASSIGN(auto name, c.str());
    ORVANE_TRY_ASSIGN(auto parent, c.opt_u32());
    ORVANE_TRY_ASSIGN(auto library, c.u32());
    ORVANE_TRY_ASSIGN(auto children, read_ids(c, "dir_node.children"));
    ORVANE_TRY_ASSIGN(auto direct, c.u32());
    ORVANE_TRY_ASSIGN(auto subtree, c.u32());
    // This ScopeIndex serves only to collect the folder nodes; from_parts below joins them with
    // the roots and file sets.
    folders.put_dir(id, path, name, parent, library, IdList(children), direct, subtree);
  }
  std::unordered_map<std::uint32_t, std::uint32_t> roots;
  ORVANE_TRY_ASSIGN(auto r, c.count("scope_index.library_root"));
  for (std::uint32_t i = 0; i < r; ++i) {
    ORVANE_TRY_ASSIGN(auto library, c.u32());
    ORVANE_TRY_ASSIGN(auto root, c.u32());
    roots[library] = root;
  }
  // A folder listed twice keeps its last set, as a map assignment would.
  std::map<std::uint32_t, RowSet> dir_sets;
  ORVANE_TRY_ASSIGN(auto f, c.count("scope_index.dir_to_files"));
  for (std::uint32_t i = 0; i < f; ++i) {
    ORVANE_TRY_ASSIGN(auto id, c.u32());
    ORVANE_TRY_ASSIGN(auto rows, c.bitmap());
    dir_sets[id] = std::move(rows);
  }
  // The sets are flattened to (folder, row) pairs for DirFiles. The ordered map makes folder ids
  // ascend whatever their order in the file: sets 7 = {4} and 3 = {2} give (3, 2), (7, 4). A
  // folder with an empty set adds no pair.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& entry : dir_sets) {  // no structured binding: captured below (clang 14)
    const std::uint32_t id = entry.first;
    for_each_row(entry.second, [&](std::uint32_t r) { pairs.emplace_back(id, r); });
  }
  // The pairs now hold all that is needed, so the folder sets are dropped before the library sets
  // are read.
  dir_sets.clear();
  std::unordered_map<std::uint32_t, RowSet> library_files;
  ORVANE_TRY_ASSIGN(auto l, c.count("scope_index.library_to_files"));
  for (std::uint32_t i = 0; i < l; ++i) {
    ORVANE_TRY_ASSIGN(auto library, c.u32());
    ORVANE_TRY_ASSIGN(auto rows, c.bitmap());
    // A library listed twice keeps its last set, like the folders above.
    library_files[library] = std::move(rows);
  }
  return ScopeIndex::from_parts(std::move(folders), std::move(roots),
                                DirFiles::from_pairs(std::move(pairs)), std::move(library_files));
}

void encode_sorted_lists(PayloadWriter& w, const SortedLists& lists) {
  std::array<std::optional<std::vector<std::uint32_t>>, kSortKeyCount> whole;
  // All lists are fetched before any is written, since a list's form depends on others: a
  // descending one on its ascending twin, a stretched one on FileNameAsc. A key without a list
  // stays empty and is skipped below.
  for (int p = 0; p < kSortKeyCount; ++p) whole[p] = lists.rows_in_order(static_cast<SortKey>(p));
  // Each row's place in FileNameAsc, for the lists that follow it in stretches.
  ScratchVector<std::uint32_t> place;
  if (const auto& names = whole[kNamesList]) {
    place.assign(names->size(), kU32Max);
    for (std::size_t k = 0; k < names->size(); ++k) {
      // N rows that are all below N and all different must be each row exactly once; kU32Max marks
      // a row not yet seen. Names of {2, 0, 1} give place {1, 2, 0}, while {2, 0, 2} stops at the
      // second 2.
      if ((*names)[k] >= names->size() || place[(*names)[k]] != kU32Max) {
        place.clear();  // not an order of the rows: no list is saved in stretches
        break;
      }
      place[(*names)[k]] = static_cast<std::uint32_t>(k);
    }
  }
  // The decoder reads exactly this many entries, so the count has to equal the number of filled
  // slots in whole.
  w.count(lists.list_count(), "sorted_lists.lists");
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (!whole[p]) continue;
    w.u8(sort_key_code(static_cast<SortKey>(p)));
    // Forms are tried in a fixed order: runs of the ascending twin, then stretches, then the whole
    // rows. Each helper returns nothing when its form does not apply, and the next is tried.
    if (p % 2 == 1 && whole[p - 1]) {
      if (auto starts = runs_reversed(*whole[p - 1], *whole[p])) {
        w.u8(static_cast<std::uint8_t>(ListForm::RunsReversed));
        w.bitmap(*starts);
        continue;
      }
    }
    // FileNameAsc cannot be described by itself, and its descending twin is kept out as well; the
    // decoder refuses stretches for both.
    if (p != kNamesList && p != kNamesList + 1 && !place.empty()) {
      if (auto grouped = grouped_by_name(*whole[p], place)) {
        w.u8(static_cast<std::uint8_t>(ListForm::Stretches));
        w.count(grouped->groups.size(), "sorted_lists.stretches");
        // The bitmaps are written in group order and the decoder hands them on in that order, so
        // it must not change.
        for (const RowSet& g : grouped->groups) w.bitmap(g);
        continue;
      }
    }
    w.u8(static_cast<std::uint8_t>(ListForm::Whole));
    write_ids(w, *whole[p], "sorted_lists.list.values");
  }
  write_ids(w, lists.filename_position, "sorted_lists.filename_position");
}

Result<SortedLists, IndexFileError> decode_sorted_lists(PayloadCursor& c) {
  std::array<std::optional<std::vector<std::uint32_t>>, kSortKeyCount> whole;
  std::array<ListForm, kSortKeyCount> forms{};
  std::array<std::vector<RowSet>, kSortKeyCount> sets;
  ORVANE_TRY_ASSIGN(auto n, c.count("sorted_lists.lists"));
  for (std::uint32_t i = 0; i < n; ++i) {
    ORVANE_TRY_ASSIGN(auto code, c.u8());
    // The file holds the key's code, while p, the enum's value, only indexes the arrays here. An
    // unknown code ends the decode, as the length of its entry could not be trusted.
    auto key = sort_key_from_code(code);
    if (!key) return unexpected(invalid_data(fmt::format("未知の SortKey discriminant: {}", code)));
    const int p = static_cast<int>(*key);
    if (whole[p] || !sets[p].empty()) {
      return unexpected(invalid_data(fmt::format("sorted_lists: list {} twice", code)));
    }
    ORVANE_TRY_ASSIGN(auto form, c.u8());
    if (form == static_cast<std::uint8_t>(ListForm::Whole)) {
      ORVANE_TRY_ASSIGN(auto rows, read_ids(c, "sorted_lists.list.values"));
      whole[p] = std::move(rows);
      continue;
    }
    // Only odd keys may use this form, because unfolding reads slot p - 1; any other key falls
    // through to the error below. The bitmap is just kept for now, so the lists may come in any
    // order in the file.
    if (form == static_cast<std::uint8_t>(ListForm::RunsReversed) && p % 2 == 1) {
      forms[p] = ListForm::RunsReversed;
      ORVANE_TRY_ASSIGN(auto starts, c.bitmap());
      sets[p].push_back(std::move(starts));
      continue;
    }
    if (form == static_cast<std::uint8_t>(ListForm::Stretches) && p != kNamesList && p != kNamesList + 1) {
      forms[p] = ListForm::Stretches;
      ORVANE_TRY_ASSIGN(auto count, c.count("sorted_lists.stretches"));
      for (std::uint32_t g = 0; g < count; ++g) {
        ORVANE_TRY_ASSIGN(auto set, c.bitmap());
        sets[p].push_back(std::move(set));
      }
      continue;
    }
    return unexpected(invalid_data(fmt::format("sorted_lists: list {} in unknown form {}", code, form)));
  }
  // The stretches follow from FileNameAsc, saved whole; then each descending
  // list from its ascending one, which is never itself in runs.
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (forms[p] != ListForm::Stretches) continue;
    // Fails when FileNameAsc was not in the file or the sets do not fit it, rather than leaving
    // the list out.
    auto rows = whole[kNamesList] ? unfold_grouped_by_name(*whole[kNamesList], sets[p]) : std::nullopt;
    if (!rows) return unexpected(invalid_data(fmt::format("sorted_lists: list {} stretches do not fit", p)));
    whole[p] = std::move(*rows);
  }
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (forms[p] != ListForm::RunsReversed) continue;
    // The twin may itself have been saved in stretches, which is why the loop above has to finish
    // first. front() exists, since this form always stored exactly one bitmap.
    auto rows = whole[p - 1] ? unfold_runs_reversed(*whole[p - 1], sets[p].front()) : std::nullopt;
    if (!rows) return unexpected(invalid_data(fmt::format("sorted_lists: list {} runs do not fit", p)));
    whole[p] = std::move(*rows);
  }
  SortedLists lists;
  for (int p = 0; p < kSortKeyCount; ++p) {
    // Keys that were not in the file are left unset.
    if (whole[p]) lists.set_list(static_cast<SortKey>(p), std::move(*whole[p]));
  }
  // The positions end the payload. The unfolding above does not touch the cursor, so it still
  // stands right after the last list.
  ORVANE_TRY_ASSIGN(auto positions, read_ids(c, "sorted_lists.filename_position"));
  lists.filename_position = std::move(positions);
  return lists;
}

}  // namespace orvane::search_index
