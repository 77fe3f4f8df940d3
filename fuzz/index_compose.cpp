// Start-up composing of saved index files, whole: the decoded parts of one
// library are checked against its catalogue and put together with another
// library's, then searched and ordered. The input replaces any of the second
// library's seven files; each replacement is sealed with a correct checksum
// (so every input reaches the decoders) under a header value the input also
// gives, since the header value is the one part of a file the checksum leaves
// out. The second library's catalogue takes the file ids of the replaced
// column store, so inputs get past the id check to the parts' own checks.
//
// Input: records of (file u8 mod 7, header value u64, length u32, payload).
// With ORVANE_FUZZ_WRITE_SEEDS=<folder> the harness writes its seeds there and ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "codecs.h"
#include "fuzz_support.h"
#include "search_index/builder.h"
#include "search_index/search.h"
#include "support/memory_catalogue.h"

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
constexpr std::uint32_t kMaxRows = 4096;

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

  Fixture() {
    cat.add_tag(1, "UCS", std::nullopt);
    cat.add_library(1, "uuid-1", "First");
    cat.add_library(2, "uuid-2", "Second");
    fill_library(cat, 1, first_ids(12));
    fill_library(cat, 2, first_ids(9));
    cat.link(2, 4, 1);
    dir = orvane::fuzz::scratch_folder() / "index";
    if (!si::save_all_libraries(cat, dir)) std::abort();
    for (std::size_t i = 0; i < kFileCount; ++i) {
      auto file = si::read_index_file(dir / "libs" / "uuid-2" / kFiles[i].name, kFiles[i].magic);
      if (!file) std::abort();
      clean_payloads[i] = file->payload;
      clean_values[i] = file->header.header_value;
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
}

// Searches and orders the composed index the way a first search does.
void use(si::IndexData data) {
  si::SearchIndexState state(std::move(data));
  (void)state.with_view(std::nullopt, [](si::IndexView& v) {
    for (const char* text : {"door", "a", "rain -kick", "\"wind rain\"", "太鼓"}) {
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
  std::size_t at = 0;
  while (size - at >= 13) {
    const std::size_t which = data[at] % kFileCount;
    std::uint64_t value = 0;
    std::uint32_t length = 0;
    std::memcpy(&value, data + at + 1, 8);
    std::memcpy(&length, data + at + 9, 4);
    at += 13;
    const std::size_t n = std::min<std::size_t>(length, size - at);
    const std::string_view payload = orvane::fuzz::as_text(data + at, n);
    at += n;
    files[which] = sealed_file(which, value, payload);
    if (which == 1) columns_payload = std::string(payload);
  }

  // The catalogue holds the files the saved column store names, when it can
  // be read, so the parts' own checks are reached.
  std::vector<std::int64_t> ids = first_ids(9);
  if (columns_payload) {
    si::PayloadCursor cursor(*columns_payload);
    if (auto columns = si::decode_column_store(cursor); columns && columns->row_count <= kMaxRows) {
      ids = columns->file_id;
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

  auto composed = si::compose_index(f.cat, f.dir);
  if (composed) use(std::move(*composed));
  return 0;
}
