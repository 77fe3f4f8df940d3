// Start-up composing of saved index files, whole: the decoded parts of one
// library are checked against its catalogue and put together with another
// library's, then searched and ordered. The input replaces any of the second
// library's seven files; each replacement is sealed with a correct checksum
// (so every input reaches the decoders) under a header value the input also
// gives, since the header value is the one part of a file the checksum leaves
// out. The second library's catalogue takes the file ids of the replaced
// column store, so inputs get past the id check to the parts' own checks.
//
// The whole index's saved lists (whole-lists/) are written for every input,
// stamped for the files just written, so start-up reads and checks them: the
// fixture's own lists, or rows the input gives for a list.
//
// Input: records of (file u8, header value u64, length u32, payload). File
// mod 22: 0-6 the second library's seven files; 7-21 a saved whole list (its
// rows, cut or padded to the index's row count; the header value is unused).
// Inputs are kept to 8 KiB (the seeds are smaller): each run composes the
// index once, so a few seconds must be spent on many small inputs.
// With ORVANE_FUZZ_WRITE_SEEDS=<folder> the harness writes its seeds there and ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codecs.h"
#include "frame.h"
#include "fuzz_support.h"
#include "search_index/builder.h"
#include "search_index/search.h"
#include "support/memory_catalogue.h"
#include "whole_lists.h"

namespace si = orvane::search_index;
namespace fs = std::filesystem;

namespace {

struct PartFile {
  const char* name;
  si::Magic magic;
};
constexpr PartFile kFiles[] = {
    {"search_index.bin", si::kMagicSearch}, {"column_store.bin", si::kMagicColumns},
    {"tag_index.bin", si::kMagicTags},      {"scope_index.bin", si::kMagicScope},
    {"text_cache.bin", si::kMagicText},     {"sorted_lists.bin", si::kMagicSorted},
    {"folder_name_index.bin", si::kMagicFolders},
};
constexpr std::size_t kFileCount = sizeof(kFiles) / sizeof(kFiles[0]);
// A column store of more rows than this keeps the fixture's ids: a large
// catalogue makes every run slow and reaches no check a small one does not.
constexpr std::uint32_t kMaxRows = 64;

// The saved whole lists: every sort list but the library and folder ones, and
// the file-name positions (number kSortKeyCount).
std::vector<int> whole_list_numbers() {
  std::vector<int> out;
  for (int p = 0; p < si::kSortKeyCount; ++p) {
    const auto key = static_cast<si::SortKey>(p);
    if (key != si::SortKey::LibraryAsc && key != si::SortKey::LibraryDesc &&
        key != si::SortKey::FolderPathAsc && key != si::SortKey::FolderPathDesc)
      out.push_back(p);
  }
  out.push_back(si::kSortKeyCount);
  return out;
}
const std::vector<int> kWholeLists = whole_list_numbers();
constexpr std::size_t kStampBytes = 32;

fs::path whole_list_path(const fs::path& dir, int number) {
  std::string name = std::to_string(number);
  if (name.size() < 2) name = "0" + name;
  return dir / si::kWholeListsFolder / ("list-" + name + ".bin");
}

void fill_library(si::testing::MemoryCatalogue& cat, std::uint32_t lib,
                  const std::vector<std::int64_t>& ids) {
  cat.libs[lib].files.clear();
  for (const std::int64_t id : ids) {
    const std::string folder = id % 3 ? "a/" : "b/c/";
    cat.libs[lib].files.push_back(si::testing::make_file(
        id, folder + std::to_string(id) + ".wav", static_cast<std::uint32_t>(id) * lib));
  }
}

std::vector<std::int64_t> first_ids(std::int64_t n) {
  std::vector<std::int64_t> ids;
  for (std::int64_t id = 1; id <= n; ++id) ids.push_back(id);
  return ids;
}

struct Fixture {
  si::testing::MemoryCatalogue cat;
  fs::path dir;
  std::string clean_payloads[kFileCount];  // the second library's files as saved
  std::uint64_t clean_values[kFileCount] = {};
  std::vector<std::string> clean_lists;  // the rows of each saved whole list

  Fixture() {
    cat.add_tag(1, "UCS", std::nullopt);
    cat.add_library(1, "uuid-1", "First");
    cat.add_library(2, "uuid-2", "Second");
    fill_library(cat, 1, first_ids(12));
    fill_library(cat, 2, first_ids(9));
    cat.link(2, 4, 1);
    // Composing syncs what it saves (the whole lists, each run): in memory.
    dir = orvane::fuzz::memory_scratch_folder() / "index";
    if (!si::save_all_libraries(cat, dir)) std::abort();
    if (!si::compose_index(cat, dir)) std::abort();  // saves the whole lists for these files
    for (std::size_t i = 0; i < kFileCount; ++i) {
      auto file = si::read_index_file(dir / "libs" / "uuid-2" / kFiles[i].name, kFiles[i].magic);
      if (!file) std::abort();
      clean_payloads[i] = file->payload;
      clean_values[i] = file->header.header_value;
    }
    for (const int number : kWholeLists) {
      auto file = si::read_index_file(whole_list_path(dir, number), si::kMagicWholeList);
      if (!file || file->payload.size() < kStampBytes) std::abort();
      clean_lists.push_back(file->payload.substr(kStampBytes));
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string sealed_file(std::size_t which, std::uint64_t header_value, std::string_view payload) {
  si::PayloadWriter w;
  w.raw(payload.data(), payload.size());
  auto sealed = std::move(w).seal(kFiles[which].magic, 0);
  if (!sealed) std::abort();
  std::memcpy(sealed->data() + 8, &header_value, 8);
  return std::move(*sealed);
}

std::string record(std::size_t which, std::uint64_t header_value, std::string_view payload) {
  std::string out(1, static_cast<char>(which));
  out.append(reinterpret_cast<const char*>(&header_value), 8);
  const auto length = static_cast<std::uint32_t>(payload.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(payload);
  return out;
}

void write_seeds(const fs::path& folder, Fixture& f) {
  fs::create_directories(folder);
  std::string all;
  for (std::size_t i = 0; i < kFileCount; ++i) {
    const std::string one = record(i, f.clean_values[i], f.clean_payloads[i]);
    orvane::fuzz::write_file(folder / ("file-" + std::to_string(i)), one);
    all += one;
  }
  orvane::fuzz::write_file(folder / "all-files", all);
  // Whole lists resealed with bad rows: one far out of range, the last row
  // plus one, one row twice, a file-name position out of range.
  auto with_row = [&](std::size_t list, std::size_t at, std::uint32_t value) {
    std::string rows = f.clean_lists[list];
    std::memcpy(rows.data() + at * 4, &value, 4);
    return record(kFileCount + list, 0, rows);
  };
  std::uint32_t first = 0;
  std::memcpy(&first, f.clean_lists[2].data(), 4);
  const std::uint32_t rows = static_cast<std::uint32_t>(f.clean_lists[0].size() / 4);
  orvane::fuzz::write_file(folder / "whole-list-row-out-of-range", with_row(1, 3, 40'000'000));
  orvane::fuzz::write_file(folder / "whole-list-last-row-plus-one", with_row(0, 0, rows));
  orvane::fuzz::write_file(folder / "whole-list-row-twice", with_row(2, 1, first));
  orvane::fuzz::write_file(folder / "whole-positions-out-of-range",
                           with_row(kWholeLists.size() - 1, 2, 0xFFFFFFF0u));
  orvane::fuzz::write_file(folder / "whole-list-clean", record(kFileCount, 0, f.clean_lists[0]));
}

// Every saved whole list, stamped for the library files now in place, with the
// rows the input gave or the fixture's own.
void write_whole_lists(Fixture& f, const std::vector<std::optional<std::string>>& given,
                       std::uint32_t row_count) {
  std::vector<si::LibraryDigests> digests;
  for (const char* uuid : {"uuid-1", "uuid-2"}) {
    auto d = si::read_library_digests(f.dir / "libs" / uuid);
    if (!d) return;  // a file too short for its header: composing refuses anyway
    digests.push_back(*d);
  }
  const si::FileDigest stamp = si::layout_stamp({"uuid-1", "uuid-2"}, digests);
  for (std::size_t k = 0; k < kWholeLists.size(); ++k) {
    std::string rows = given[k] ? *given[k] : f.clean_lists[k];
    if (given[k]) rows.resize(std::size_t{row_count} * 4, '\0');
    si::PayloadWriter w;
    w.raw(stamp.data(), stamp.size());
    w.raw(rows.data(), rows.size());
    auto sealed =
        std::move(w).seal(si::kMagicWholeList, static_cast<std::uint32_t>(kWholeLists[k]));
    if (!sealed) std::abort();
    orvane::fuzz::write_file(whole_list_path(f.dir, kWholeLists[k]), *sealed);
  }
}

// Searches and orders the composed index the way a first search does.
void use(si::IndexData data) {
  si::SearchIndexState state(std::move(data));
  (void)state.with_view(std::nullopt, [](si::IndexView& v) {
    for (const char* text : {"a -kick", "\"wind rain\" 太鼓"}) {
      for (int field = 0; field <= static_cast<int>(si::SortField::Folder); ++field) {
        si::IndexQuery q;
        q.query_text = text;
        q.limit = 4;
        q.sort_field = static_cast<si::SortField>(field);
        q.sort_desc = field % 2 == 1;
        (void)si::run_search(v, q);
      }
    }
    return true;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = std::getenv("ORVANE_FUZZ_WRITE_SEEDS"); seeds && *seeds) {
    write_seeds(seeds, fixture());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  std::string files[kFileCount];
  for (std::size_t i = 0; i < kFileCount; ++i) files[i] = sealed_file(i, f.clean_values[i], f.clean_payloads[i]);
  std::optional<std::string> columns_payload;
  std::vector<std::optional<std::string>> lists(kWholeLists.size());
  std::size_t at = 0;
  while (size - at >= 13) {
    const std::size_t which = data[at] % (kFileCount + kWholeLists.size());
    std::uint64_t value = 0;
    std::uint32_t length = 0;
    std::memcpy(&value, data + at + 1, 8);
    std::memcpy(&length, data + at + 9, 4);
    at += 13;
    const std::size_t n = std::min<std::size_t>(length, size - at);
    const std::string_view payload = orvane::fuzz::as_text(data + at, n);
    at += n;
    if (which >= kFileCount) {
      lists[which - kFileCount] = std::string(payload);
      continue;
    }
    files[which] = sealed_file(which, value, payload);
    if (which == 1) columns_payload = std::string(payload);
  }

  // The catalogue holds the files the saved column store names, when it can
  // be read, so the parts' own checks are reached.
  std::vector<std::int64_t> ids = first_ids(9);
  if (columns_payload) {
    si::PayloadCursor cursor(*columns_payload);
    if (auto columns = si::decode_column_store(cursor); columns && columns->row_count <= kMaxRows) {
      ids.assign(columns->file_id.begin(), columns->file_id.end());
      for (std::size_t i = 1; i < ids.size(); ++i) {
        if (ids[i] <= ids[i - 1]) ids[i] = ids[i - 1] + 1;  // the catalogue's order
      }
    }
  }
  fill_library(f.cat, 2, ids);

  const fs::path lib = f.dir / "libs" / "uuid-2";
  for (std::size_t i = 0; i < kFileCount; ++i) orvane::fuzz::write_file(lib / kFiles[i].name, files[i]);
  const auto entries = si::layout_entries({"uuid-1", "uuid-2"},
                                          {12, static_cast<std::uint32_t>(ids.size())}, {1, 1});
  if (!si::save_global_meta(f.dir, entries)) std::abort();
  write_whole_lists(f, lists, 12 + static_cast<std::uint32_t>(ids.size()));

  auto composed = si::compose_index(f.cat, f.dir);
  if (composed) use(std::move(*composed));
  return 0;
}
