// Saving and loading the composed index's sort lists with their stamp.
#include "whole_lists.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/durable_file.h"
#include "frame.h"
#include "part_checks.h"
#include "list_forms.h"

namespace orvane::search_index {
namespace {

// The list files' numbers: a sort key's position, and one more for the
// file-name positions.
constexpr int kPositionsFile = kSortKeyCount;

bool is_stored(int position) {
  const auto key = static_cast<SortKey>(position);
  return key != SortKey::LibraryAsc && key != SortKey::LibraryDesc &&
         key != SortKey::FolderPathAsc && key != SortKey::FolderPathDesc;
}

std::vector<int> stored_files() {
  std::vector<int> out;
  for (int p = 0; p < kSortKeyCount; ++p) {
    if (is_stored(p)) out.push_back(p);
  }
  out.push_back(kPositionsFile);
  return out;
}

std::filesystem::path list_path(const std::filesystem::path& index_dir, int number) {
  return index_dir / kWholeListsFolder / fmt::format("list-{:02}.bin", number);
}

// Added to a list's number in its file's header when the file holds the
// list in a smaller form instead of its rows: a descending list as where its
// ascending list's runs start, a list of few keys as its stretches in
// file-name order. Each takes a byte a row or less, and is read and unfolded
// faster than the rows are read.
constexpr std::uint32_t kSmallForm = 0x100;
constexpr int kNamesList = static_cast<int>(SortKey::FileNameAsc);

bool is_desc_of_stored(int number) {
  return number < kSortKeyCount && number % 2 == 1 && is_stored(number - 1);
}

constexpr const char* kLibraryFiles[7] = {"search_index.bin", "column_store.bin", "tag_index.bin",
                                          "scope_index.bin",  "text_cache.bin",   "sorted_lists.bin",
                                          "folder_name_index.bin"};

}  // namespace

FileDigest layout_stamp(const std::vector<std::string>& uuids,
                        const std::vector<LibraryDigests>& digests) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  const std::uint32_t version = kIndexFormatVersion;
  EVP_DigestUpdate(ctx, &version, sizeof version);
  for (std::size_t i = 0; i < uuids.size(); ++i) {
    // The length first, so no two lists of uuids run together alike.
    const auto length = static_cast<std::uint32_t>(uuids[i].size());
    EVP_DigestUpdate(ctx, &length, sizeof length);
    EVP_DigestUpdate(ctx, uuids[i].data(), uuids[i].size());
    for (const FileDigest& d : digests[i]) EVP_DigestUpdate(ctx, d.data(), d.size());
  }
  FileDigest out{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx, out.data(), &size);
  EVP_MD_CTX_free(ctx);
  return out;
}

Result<LibraryDigests, IndexFileError> read_library_digests(const std::filesystem::path& dir) {
  LibraryDigests out{};
  for (std::size_t i = 0; i < 7; ++i) {
    const auto path = dir / kLibraryFiles[i];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return unexpected(IndexFileError{IndexFileErrorKind::Io,
                                       fmt::format("{}: {}", path.string(), std::strerror(errno))});
    }
    unsigned char header[kHeaderBytes];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header)) return unexpected(short_read());
    std::memcpy(out[i].data(), header + 16, 32);
  }
  return out;
}

Result<void, IndexFileError> save_whole_lists(const std::filesystem::path& index_dir,
                                              const SortedLists& lists, const FileDigest& stamp) {
  std::error_code ec = create_owner_only_folders(index_dir);
  if (!ec) ec = create_owner_only_folders(index_dir / kWholeListsFolder);
  if (ec) {
    return unexpected(IndexFileError{IndexFileErrorKind::Io,
                                     fmt::format("{}: {}", index_dir.string(), ec.message())});
  }
  auto whole = [&](int p) -> std::optional<std::vector<std::uint32_t>> {
    if (const auto* l = lists.list(static_cast<SortKey>(p))) return *l;
    return lists.rows_in_order(static_cast<SortKey>(p));
  };
  // Each row's place in FileNameAsc, for the lists that follow it in stretches.
  const auto names = whole(kNamesList);
  ScratchVector<std::uint32_t> place;
  if (names) {
    place.assign(names->size(), kU32Max);
    for (std::size_t k = 0; k < names->size(); ++k) {
      if ((*names)[k] >= names->size() || place[(*names)[k]] != kU32Max) {
        place.clear();  // not an order of the rows: every list is saved whole
        break;
      }
      place[(*names)[k]] = static_cast<std::uint32_t>(k);
    }
  }
  const std::vector<int> files = stored_files();
  std::vector<std::optional<IndexFileError>> failed(files.size());
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t f) {
    const int number = files[f];
    auto write = [&](PayloadWriter& w, std::uint32_t header_value) {
      auto sealed = std::move(w).seal(kMagicWholeList, header_value);
      if (!sealed) {
        failed[f] = sealed.error();
      } else if (auto written = write_index_file(list_path(index_dir, number), *sealed); !written) {
        failed[f] = written.error();
      }
    };
    PayloadWriter w;
    w.raw(stamp.data(), stamp.size());
    // A descending list that reverses its ascending list's runs is saved as
    // those runs' starts.
    std::optional<RowSet> starts;
    std::optional<std::vector<std::uint32_t>> rows;
    if (number != kPositionsFile) rows = whole(number);
    if (is_desc_of_stored(number)) {
      if (lists.folded_runs[number]) {
        starts = *lists.folded_runs[number];
      } else if (const auto asc = whole(number - 1); asc && rows) {
        starts = runs_reversed(*asc, *rows);
      }
    }
    if (starts) {
      w.bitmap(*starts);
      return write(w, static_cast<std::uint32_t>(number) + kSmallForm);
    }
    // A list of few keys, its rows in file-name order within each, as its stretches.
    if (number != kPositionsFile && number != kNamesList && number != kNamesList + 1 && rows &&
        !place.empty()) {
      if (auto grouped = grouped_by_name(*rows, place)) {
        w.u32(static_cast<std::uint32_t>(grouped->groups.size()));
        for (const RowSet& g : grouped->groups) w.bitmap(g);
        return write(w, static_cast<std::uint32_t>(number) + kSmallForm);
      }
    }
    if (number == kPositionsFile) rows = lists.filename_position;
    if (!rows) {
      failed[f] = invalid_data(fmt::format("list {} missing", number));
      return;
    }
    w.raw(rows->data(), rows->size() * 4);
    write(w, static_cast<std::uint32_t>(number));
  });
  for (auto& f : failed) {
    if (f) return unexpected(std::move(*f));
  }
  return {};
}

std::optional<FileDigest> peek_whole_lists_stamp(const std::filesystem::path& index_dir) {
  const auto path = list_path(index_dir, kPositionsFile);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char head[kHeaderBytes + 32];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kMagicWholeList.data(), 4) != 0) {
    return std::nullopt;
  }
  FileDigest out{};
  std::memcpy(out.data(), head + kHeaderBytes, out.size());
  return out;
}

std::optional<StampedLists> load_whole_lists(const std::filesystem::path& index_dir,
                                             std::uint32_t row_count) {
  const std::vector<int> files = stored_files();
  std::vector<std::vector<std::uint32_t>> loaded(files.size());
  std::vector<FileDigest> stamps(files.size());
  // The lists saved in a smaller form, unfolded once the whole ones are in.
  enum class Form : std::uint8_t { Whole, Runs, Stretches };
  std::vector<Form> forms(files.size(), Form::Whole);
  std::vector<std::vector<RowSet>> sets(files.size());
  std::atomic<bool> usable{true};
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t f) {
    if (!usable.load(std::memory_order_relaxed)) return;
    const int number = files[f];
    auto file = map_index_file(list_path(index_dir, number), kMagicWholeList);
    const std::size_t stamp_bytes = stamps[f].size();
    if (!file || file->payload.size() < stamp_bytes) {
      usable = false;
      return;
    }
    std::memcpy(stamps[f].data(), file->payload.data(), stamp_bytes);
    PayloadCursor cursor(file->payload.substr(stamp_bytes));
    if (file->header.header_value == static_cast<std::uint64_t>(number) + kSmallForm) {
      if (is_desc_of_stored(number)) {
        forms[f] = Form::Runs;
        auto starts = cursor.bitmap();
        if (!starts) {
          usable = false;
          return;
        }
        sets[f].push_back(std::move(*starts));
      } else if (number != kNamesList && number != kNamesList + 1 && number != kPositionsFile) {
        forms[f] = Form::Stretches;
        auto count = cursor.count("whole_lists.stretches");
        if (!count || *count > row_count) {
          usable = false;
          return;
        }
        for (std::uint32_t g = 0; g < *count; ++g) {
          auto set = cursor.bitmap();
          if (!set) {
            usable = false;
            return;
          }
          sets[f].push_back(std::move(*set));
        }
      } else {
        usable = false;
        return;
      }
      if (cursor.remaining() != 0) usable = false;
      return;
    }
    if (file->header.header_value != static_cast<std::uint64_t>(number) ||
        file->payload.size() != stamp_bytes + std::size_t{row_count} * 4) {
      usable = false;
      return;
    }
    std::vector<std::uint32_t> rows(row_count);
    // An index of no rows: memcpy must not see the empty vector's null pointer.
    if (row_count > 0) {
      std::memcpy(rows.data(), file->payload.data() + stamp_bytes, std::size_t{row_count} * 4);
    }
    loaded[f] = std::move(rows);
  });
  if (!usable) return std::nullopt;
  // FileNameAsc is always saved whole; the stretches follow from it, then the
  // descending runs from their ascending lists (the file just before each).
  const auto names_at = static_cast<std::size_t>(
      std::find(files.begin(), files.end(), kNamesList) - files.begin());
  if (names_at == files.size() || forms[names_at] != Form::Whole) return std::nullopt;
  const std::vector<std::uint32_t>& names = loaded[names_at];
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t f) {
    if (forms[f] == Form::Stretches) {
      auto rows = unfold_grouped_by_name(names, sets[f]);
      if (!rows) {
        usable = false;
        return;
      }
      loaded[f] = std::move(*rows);
    }
  });
  if (!usable) return std::nullopt;
  tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t f) {
    if (forms[f] != Form::Runs) return;
    const std::vector<std::uint32_t>& asc = loaded[f - 1];
    auto desc = asc.size() == row_count && files[f - 1] == files[f] - 1
                    ? unfold_runs_reversed(asc, sets[f].front())
                    : std::nullopt;
    if (!desc) {
      usable = false;
      return;
    }
    loaded[f] = std::move(*desc);
  });
  if (!usable) return std::nullopt;
  // Files of two saves (one interrupted half-way) never make one set.
  for (const FileDigest& s : stamps) {
    if (s != stamps.front()) return std::nullopt;
  }
  StampedLists out;
  out.stamp = stamps.front();
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (files[f] == kPositionsFile) {
      out.lists.filename_position = std::move(loaded[f]);
    } else {
      out.lists.set_list(static_cast<SortKey>(files[f]), std::move(loaded[f]));
    }
  }
  // Rows index the columns and texts: each list must order every row once.
  if (!check_sorted_lists(out.lists, row_count)) return std::nullopt;
  // The live index keeps these lists in the forms they were saved in.
  for (std::size_t f = 0; f < files.size(); ++f) {
    if (forms[f] == Form::Runs) out.lists.saved_runs[files[f]] = std::move(sets[f].front());
    if (forms[f] == Form::Stretches) out.lists.saved_stretches[files[f]] = std::move(sets[f]);
  }
  return out;
}

}  // namespace orvane::search_index
