// Saved index files whose checksum is right but whose contents are not: a
// faulty writer, or bytes changed and the file resealed. Start-up must take
// them for damage and rebuild, never use their row ids as indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "codecs.h"
#include "part_checks.h"
#include "search_index/builder.h"
#include "search_index/search.h"
#include "support/memory_catalogue.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::search_index {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using testing::MemoryCatalogue;

void fill(MemoryCatalogue& cat) {
  cat.add_tag(1, "UCS", std::nullopt);
  cat.add_library(1, "uuid-1", "First");
  cat.add_library(2, "uuid-2", "Second");
  for (std::uint32_t lib = 1; lib <= 2; ++lib) {
    for (std::int64_t id = 1; id <= 40; ++id) {
      cat.libs[lib].files.push_back(testing::make_file(
          id, (id % 3 ? "a/" : "b/c/") + std::to_string(id) + ".wav", static_cast<std::uint32_t>(id * lib)));
    }
  }
  cat.link(2, 7, 1);
}

struct PartFileInfo {
  const char* name;
  Magic magic;
};
const PartFileInfo kPartFiles[] = {
    {"search_index.bin", kMagicSearch},  {"column_store.bin", kMagicColumns},
    {"tag_index.bin", kMagicTags},       {"scope_index.bin", kMagicScope},
    {"text_cache.bin", kMagicText},      {"sorted_lists.bin", kMagicSorted},
    {"folder_name_index.bin", kMagicFolders},
};

// Decodes one saved part, lets `change` alter it, and writes it back through
// the real encoder with a fresh checksum and the header value the writer
// would give it: only the content is wrong.
template <typename Part>
void reseal_part(const fs::path& path, const Magic& magic,
                 Result<Part, IndexFileError> (*decode)(PayloadCursor&),
                 void (*encode)(PayloadWriter&, const Part&), std::uint32_t (*header_of)(const Part&),
                 const std::function<void(Part&)>& change) {
  auto file = read_index_file(path, magic);
  ASSERT_TRUE(file) << file.error().message;
  PayloadCursor cursor(file->payload);
  auto part = decode(cursor);
  ASSERT_TRUE(part) << part.error().message;
  change(*part);
  PayloadWriter w;
  encode(w, *part);
  auto sealed = std::move(w).seal(magic, header_of(*part));
  ASSERT_TRUE(sealed) << sealed.error().message;
  ASSERT_TRUE(write_index_file(path, *sealed));
}

void change_lists(const fs::path& lib, const std::function<void(SortedLists&)>& change) {
  reseal_part<SortedLists>(lib / "sorted_lists.bin", kMagicSorted, decode_sorted_lists,
                           encode_sorted_lists, [](const SortedLists& l) { return l.list_count(); },
                           change);
}
void change_text(const fs::path& lib, const std::function<void(TextCache&)>& change) {
  reseal_part<TextCache>(lib / "text_cache.bin", kMagicText, decode_text_cache, encode_text_cache,
                         [](const TextCache& t) { return t.non_empty_span_count(); }, change);
}
void change_trigrams(const fs::path& lib, const std::function<void(TrigramIndex&)>& change) {
  reseal_part<TrigramIndex>(lib / "search_index.bin", kMagicSearch, decode_trigram_index,
                            encode_trigram_index, [](const TrigramIndex& t) { return t.file_count; },
                            change);
}

// The composed index is used the way a first search uses it: every stored
// order walked for a page, a text search, the tree.
void use_index(IndexData data) {
  SearchIndexState state(std::move(data));
  auto ok = state.with_view(std::nullopt, [](IndexView& v) {
    for (const char* text : {"door", "a", "rain -kick", "\"wind rain\""}) {
      for (int field = 0; field <= static_cast<int>(SortField::Folder); ++field) {
        IndexQuery q;
        q.query_text = text;
        q.limit = 5;
        q.sort_field = static_cast<SortField>(field);
        (void)run_search(v, q);
      }
    }
    return true;
  });
  EXPECT_TRUE(ok);
}

TEST(DamagedParts, ResealedPartsThatDisagreeWithTheCatalogueAreRebuilt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* message_part;
  };
  const Case cases[] = {
      {"a list names a row beyond the library",
       [](const fs::path& lib) {
         change_lists(lib, [](SortedLists& l) { (*l.lists[0])[3] = 40'000'000; });
       },
       "sorted_lists.bin: list of key 0"},
      {"a list names the last row plus one",
       [](const fs::path& lib) {
         change_lists(lib, [](SortedLists& l) { (*l.lists[static_cast<int>(SortKey::TitleDesc)])[0] = 40; });
       },
       "sorted_lists.bin: list of key 17"},
      {"a list names a row twice",
       [](const fs::path& lib) {
         change_lists(lib, [](SortedLists& l) { (*l.lists[4])[1] = (*l.lists[4])[0]; });
       },
       "sorted_lists.bin: list of key 4"},
      {"a list is one row short",
       [](const fs::path& lib) { change_lists(lib, [](SortedLists& l) { l.lists[8]->pop_back(); }); },
       "sorted_lists.bin: list of key 8"},
      {"a file-name position beyond the rows",
       [](const fs::path& lib) { change_lists(lib, [](SortedLists& l) { l.filename_position[2] = 41; }); },
       "file-name positions"},
      {"a span past the end of the texts",
       [](const fs::path& lib) {
         change_text(lib, [](TextCache& t) { t.offsets[6] = static_cast<std::uint32_t>(t.arena.size() + 9); });
       },
       "text_cache.bin: row 5"},
      {"a span that ends before it starts",
       [](const fs::path& lib) { change_text(lib, [](TextCache& t) { std::swap(t.offsets[6], t.offsets[7]); }); },
       "text_cache.bin: row 6"},
      {"texts that stop short of the arena's end",
       [](const fs::path& lib) { change_text(lib, [](TextCache& t) { t.arena += "stray"; }); },
       "text_cache.bin: rows span"},
      {"a span missing",
       [](const fs::path& lib) { change_text(lib, [](TextCache& t) { t.offsets.pop_back(); }); },
       "text_cache.bin: 39 spans for 40 rows"},
      {"a trigram names a row beyond the library",
       [](const fs::path& lib) {
         change_trigrams(lib, [](TrigramIndex& t) {
           auto sets = t.trigrams.thaw();
           sets.begin()->second.add(1'000'000);
           t.trigrams = TrigramSets::freeze(std::move(sets));
         });
       },
       "search_index.bin: trigram"},
      {"an ASCII row beyond the library",
       [](const fs::path& lib) { change_trigrams(lib, [](TrigramIndex& t) { t.ascii_rows.add(40); }); },
       "search_index.bin: ASCII row 40"},
      {"a row missing from the all-rows set",
       [](const fs::path& lib) {
         change_trigrams(lib, [](TrigramIndex& t) {
           t.all_rows.remove(3);
           t.file_count = 39;
         });
       },
       "search_index.bin: all-rows set holds 39 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCatalogue cat;
    fill(cat);
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    c.damage(dir.path() / "libs" / "uuid-2");
    if (::testing::Test::HasFatalFailure()) return;
    auto composed = compose_index(cat, dir.path());
    ASSERT_FALSE(composed);
    EXPECT_NE(composed.error().message.find("per-library 索引の中身が不正 (uuid-2)"), std::string::npos)
        << composed.error().message;
    EXPECT_NE(composed.error().message.find(c.message_part), std::string::npos) << composed.error().message;

    // Start-up rebuilds and saves, so the next start composes again.
    SearchIndexState live;
    auto rebuilt = rebuild_and_swap(cat, live);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message;
    auto saved = save_rebuilt_index(cat, live, *rebuilt, dir.path());
    EXPECT_TRUE(saved) << saved.error().message;
    auto again = compose_index(cat, dir.path());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->column_store.row_count, 80u);
  }
}

// Bytes that are no UTF-8 in a saved text (a faulty writer, or a byte changed
// and the file resealed) leave its layout whole: the composed index keeps the
// row, knows it at its composed place, and never hands out its text.
TEST(DamagedParts, TextsOfBadBytesAreKnownAtTheirComposedRows) {
  MemoryCatalogue cat;
  fill(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  change_text(dir.path() / "libs" / "uuid-2", [](TextCache& t) { t.arena[t.offsets[5]] = '\xff'; });
  if (::testing::Test::HasFatalFailure()) return;
  auto composed = compose_index(cat, dir.path());
  ASSERT_TRUE(composed) << composed.error().message;
  EXPECT_EQ(composed->text_cache.invalid_rows, std::vector<std::uint32_t>{45})
      << "40 rows of uuid-1, then row 5";
  EXPECT_FALSE(composed->text_cache.row_text(45));
  EXPECT_TRUE(composed->text_cache.row_text(5)) << "the same row of the other library is whole";
}

// The header value is outside the checksum; a changed header byte must not
// pass unnoticed in any of the seven files.
// The texts are kept one offset a row, each row starting where the one before
// ends: a file whose (start, end) pairs leave a gap or overlap cannot be kept
// so, and is damage like any other.
TEST(DamagedParts, TextsThatDoNotFollowOneAnotherAreRebuilt) {
  for (const int shift : {1, -1}) {
    SCOPED_TRACE(shift);
    MemoryCatalogue cat;
    fill(cat);
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    static int row3_shift;
    row3_shift = shift;
    reseal_part<TextCache>(
        dir.path() / "libs" / "uuid-2" / "text_cache.bin", kMagicText, decode_text_cache,
        [](PayloadWriter& w, const TextCache& t) {
          w.u32(static_cast<std::uint32_t>(t.arena.size()));
          w.raw(t.arena.data(), t.arena.size());
          w.count(t.row_count(), "text_cache.offsets");
          for (std::uint32_t r = 0; r < t.row_count(); ++r) {
            w.u32(t.offsets[r] + static_cast<std::uint32_t>(r == 3 ? row3_shift : 0));
            w.u32(t.offsets[r + 1]);
          }
        },
        [](const TextCache& t) { return t.non_empty_span_count(); }, [](TextCache&) {});
    if (::testing::Test::HasFatalFailure()) return;
    auto composed = compose_index(cat, dir.path());
    ASSERT_FALSE(composed);
    EXPECT_NE(composed.error().message.find("text_cache.bin: row 3 starts at"), std::string::npos)
        << composed.error().message;
    SearchIndexState live;
    auto rebuilt = rebuild_and_swap(cat, live);
    ASSERT_TRUE(rebuilt) << rebuilt.error().message;
    ASSERT_TRUE(save_rebuilt_index(cat, live, *rebuilt, dir.path()));
    auto again = compose_index(cat, dir.path());
    ASSERT_TRUE(again) << again.error().message;
  }
}

TEST(DamagedParts, AChangedHeaderValueIsDamage) {
  for (const auto& part : kPartFiles) {
    for (const int byte : {8, 11, 15}) {
      SCOPED_TRACE(std::string(part.name) + " byte " + std::to_string(byte));
      MemoryCatalogue cat;
      fill(cat);
      TempDir dir;
      ASSERT_TRUE(save_all_libraries(cat, dir.path()));
      const fs::path lib = dir.path() / "libs" / "uuid-1";
      std::string bytes = orvane::testing::read_text(lib / part.name);
      bytes[static_cast<std::size_t>(byte)] = static_cast<char>(bytes[static_cast<std::size_t>(byte)] ^ 0x04);
      orvane::testing::write_text(lib / part.name, bytes);
      auto loaded = load_library_index(lib);
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().message.find(std::string(part.name) + ": header value"), std::string::npos)
          << loaded.error().message;
      EXPECT_FALSE(compose_index(cat, dir.path()));
    }
  }
}

// Four bytes of a real file changed and its checksum sealed again, many times
// over every file: composing either refuses (and start-up rebuilds) or gives
// an index that can be searched and ordered. It never crashes.
TEST(DamagedParts, RandomlyChangedAndResealedFilesNeverCrashAStart) {
  MemoryCatalogue cat;
  fill(cat);
  TempDir clean;
  ASSERT_TRUE(save_all_libraries(cat, clean.path()));
  int refused = 0;
  int composed_count = 0;
  for (const auto& part : kPartFiles) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(std::string(part.name) + " seed " + std::to_string(seed));
      TempDir dir;
      fs::copy(clean.path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      const fs::path path = dir.path() / "libs" / (seed % 2 ? "uuid-1" : "uuid-2") / part.name;
      auto file = read_index_file(path, part.magic);
      ASSERT_TRUE(file);
      std::mt19937 rng(seed);
      std::string payload = file->payload;
      for (int k = 0; k < 4; ++k) {
        payload[rng() % payload.size()] = static_cast<char>(rng());
      }
      ASSERT_TRUE(write_index_payload_for_tests(path, part.magic,
                                      static_cast<std::uint32_t>(file->header.header_value), payload));
      auto composed = compose_index(cat, dir.path());
      if (composed) {
        ++composed_count;
        use_index(std::move(*composed));
        continue;
      }
      ++refused;
      SearchIndexState live;
      auto rebuilt = rebuild_and_swap(cat, live);
      EXPECT_TRUE(rebuilt) << composed.error().message;
    }
  }
  EXPECT_GT(refused, 0);
}

// The whole index's saved lists, stamped for the files beside them, resealed
// with row ids that are out of range or twice in a list: start-up must not
// use them, and composes from the libraries' own lists instead.
TEST(DamagedParts, ResealedWholeListsWithBadRowsAreNotUsed) {
  struct Case {
    const char* name;
    const char* file;  // none: the file-name positions
    std::function<void(std::vector<std::uint32_t>&)> change;
  };
  const Case cases[] = {
      {"a row far beyond the index", "list-04.bin", [](auto& rows) { rows[3] = 40'000'000; }},
      {"the last row plus one", "list-00.bin", [](auto& rows) { rows[0] = 80; }},
      {"a row twice", "list-08.bin", [](auto& rows) { rows[1] = rows[0]; }},
      {"a file-name position beyond the rows", nullptr, [](auto& rows) { rows[2] = 0xFFFFFFF0u; }},
  };
  const std::string positions = "list-" + std::to_string(kSortKeyCount) + ".bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCatalogue cat;
    fill(cat);
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    ASSERT_TRUE(compose_index(cat, dir.path()));  // saves the whole lists for these files
    const fs::path list = dir.path() / "whole-lists" / (c.file ? std::string(c.file) : positions);
    auto file = read_index_file(list, kMagicWholeList);
    ASSERT_TRUE(file) << file.error().message;
    constexpr std::size_t kStamp = 32;
    ASSERT_EQ(file->payload.size(), kStamp + 80 * 4);
    std::vector<std::uint32_t> rows(80);
    std::memcpy(rows.data(), file->payload.data() + kStamp, rows.size() * 4);
    c.change(rows);
    std::string payload = file->payload;
    std::memcpy(payload.data() + kStamp, rows.data(), rows.size() * 4);
    ASSERT_TRUE(write_index_payload_for_tests(
        list, kMagicWholeList, static_cast<std::uint32_t>(file->header.header_value), payload));

    orvane::testing::LogCapture log("info");
    auto composed = compose_index(cat, dir.path());
    ASSERT_TRUE(composed) << composed.error().message;
    EXPECT_NE(log.text().find("whole_lists_used=0"), std::string::npos) << log.text();
    EXPECT_EQ(composed->column_store.row_count, 80u);
    EXPECT_TRUE(check_sorted_lists(composed->sorted_lists, 80));
    use_index(std::move(*composed));
  }
}

// A descending list is saved as where its ascending list's runs start; a
// resealed file whose starts cannot be those runs is not used.
TEST(DamagedParts, ResealedDescendingRunsThatCannotBeRunsAreNotUsed) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> starts;
  };
  const Case cases[] = {
      {"no run at the first place", {3, 10, 40}},
      {"a run beyond the rows", {0, 10, 80}},
      {"no runs at all", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCatalogue cat;
    fill(cat);
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    ASSERT_TRUE(compose_index(cat, dir.path()));  // saves the whole lists for these files
    // The whole lists are used as saved, the descending ones from their runs.
    {
      orvane::testing::LogCapture log("info");
      auto composed = compose_index(cat, dir.path());
      ASSERT_TRUE(composed) << composed.error().message;
      EXPECT_NE(log.text().find("whole_lists_used=1"), std::string::npos) << log.text();
      EXPECT_TRUE(check_sorted_lists(composed->sorted_lists, 80));
    }
    const fs::path list = dir.path() / "whole-lists" / "list-05.bin";
    auto file = read_index_file(list, kMagicWholeList);
    ASSERT_TRUE(file) << file.error().message;
    ASSERT_EQ(file->header.header_value, 5u + 0x100u);
    constexpr std::size_t kStamp = 32;
    std::string payload = file->payload.substr(0, kStamp);
    RowSet starts;
    starts.addMany(c.starts.size(), c.starts.data());
    write_bitmap(payload, starts);
    ASSERT_TRUE(write_index_payload_for_tests(
        list, kMagicWholeList, static_cast<std::uint32_t>(file->header.header_value), payload));

    orvane::testing::LogCapture log("info");
    auto composed = compose_index(cat, dir.path());
    ASSERT_TRUE(composed) << composed.error().message;
    EXPECT_NE(log.text().find("whole_lists_used=0"), std::string::npos) << log.text();
    EXPECT_TRUE(check_sorted_lists(composed->sorted_lists, 80));
    use_index(std::move(*composed));
  }
}

// A list of few keys is saved as its stretches in file-name order; resealed
// stretches that do not give every place once are not used.
TEST(DamagedParts, ResealedStretchesThatMissOrRepeatAPlaceAreNotUsed) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> groups;
  };
  // Enough rows that lists of a few keys take stretches.
  constexpr std::uint32_t kRows = 4000;
  std::vector<std::uint32_t> all(kRows);
  for (std::uint32_t k = 0; k < kRows; ++k) all[k] = k;
  std::vector<std::uint32_t> most(all.begin() + 1, all.end());
  const Case cases[] = {
      {"a place missing", {most}},
      {"a place twice", {all, {5}}},
      {"a place beyond the rows", {most, {kRows}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCatalogue cat;
    cat.add_library(1, "uuid-1", "First");
    cat.add_library(2, "uuid-2", "Second");
    for (std::uint32_t lib = 1; lib <= 2; ++lib) {
      for (std::int64_t id = 1; id <= kRows / 2; ++id) {
        cat.libs[lib].files.push_back(testing::make_file(
            id, "d" + std::to_string(id % 9) + "/" + std::to_string(id) + ".wav",
            static_cast<std::uint32_t>(id * lib)));
      }
    }
    TempDir dir;
    ASSERT_TRUE(save_all_libraries(cat, dir.path()));
    // The first start merges the libraries' lists and saves them whole; the
    // next reads them back, the smaller forms unfolded, as they were.
    auto merged = compose_index(cat, dir.path());
    ASSERT_TRUE(merged) << merged.error().message;
    {
      orvane::testing::LogCapture log("info");
      auto again = compose_index(cat, dir.path());
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_NE(log.text().find("whole_lists_used=1"), std::string::npos) << log.text();
      EXPECT_EQ(again->sorted_lists.lists, merged->sorted_lists.lists);
      EXPECT_EQ(again->sorted_lists.filename_position, merged->sorted_lists.filename_position);
    }
    // An ascending list saved as stretches.
    std::optional<fs::path> list;
    std::uint64_t header_value = 0;
    for (int p = 0; p < kSortKeyCount && !list; p += 2) {
      const fs::path at =
          dir.path() / "whole-lists" / ("list-" + std::string(p < 10 ? "0" : "") + std::to_string(p) + ".bin");
      auto file = read_index_file(at, kMagicWholeList);
      if (file && file->header.header_value == static_cast<std::uint64_t>(p) + 0x100) {
        list = at;
        header_value = file->header.header_value;
      }
    }
    ASSERT_TRUE(list);
    auto file = read_index_file(*list, kMagicWholeList);
    ASSERT_TRUE(file);
    constexpr std::size_t kStamp = 32;
    std::string payload = file->payload.substr(0, kStamp);
    const auto groups = static_cast<std::uint32_t>(c.groups.size());
    payload.append(reinterpret_cast<const char*>(&groups), 4);
    for (const auto& g : c.groups) {
      RowSet set;
      set.addMany(g.size(), g.data());
      write_bitmap(payload, set);
    }
    ASSERT_TRUE(write_index_payload_for_tests(*list, kMagicWholeList, static_cast<std::uint32_t>(header_value), payload));

    orvane::testing::LogCapture log("info");
    auto composed = compose_index(cat, dir.path());
    ASSERT_TRUE(composed) << composed.error().message;
    EXPECT_NE(log.text().find("whole_lists_used=0"), std::string::npos) << log.text();
    EXPECT_TRUE(check_sorted_lists(composed->sorted_lists, kRows));
    use_index(std::move(*composed));
  }
}

}  // namespace
}  // namespace orvane::search_index
