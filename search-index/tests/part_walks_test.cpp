// The tag, folder and folder-name files are only checked at start-up, not
// decoded: the check must accept and refuse exactly the payloads the decoder
// does, with the same error, and give the header value the decoded part would.
#include <gtest/gtest.h>

#include <string>

#include "codecs.h"
#include "search_index/builder.h"
#include "support/memory_catalogue.h"
#include "test_support/temp_dir.h"

namespace orvane::search_index {
namespace {

namespace fs = std::filesystem;
using orvane::testing::TempDir;
using testing::MemoryCatalogue;

// Nested tags with a colour, files in folders two deep and at the top, tag
// links: every kind of field the three payloads hold.
void fill(MemoryCatalogue& cat) {
  cat.add_tag(1, "UCS", std::nullopt);
  cat.add_tag(2, "Doors", 1, 3);
  cat.add_tag(3, "扉", 2);
  cat.add_library(1, "uuid-1", "First");
  for (std::int64_t id = 1; id <= 12; ++id) {
    const std::string folder = id % 3 == 0 ? "" : id % 3 == 1 ? "wood/old/" : "金属/";
    cat.libs[1].files.push_back(
        testing::make_file(id, folder + std::to_string(id) + ".wav", static_cast<std::uint32_t>(id)));
  }
  cat.link(1, 2, 2);
  cat.link(1, 5, 3);
  cat.link(1, 5, 1);
}

struct Outcome {
  bool ok = false;
  std::uint64_t header = 0;
  std::string error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <typename Part, typename HeaderOf>
Outcome decoded(Result<Part, IndexFileError> (*decode)(PayloadCursor&), HeaderOf header_of,
                std::string_view payload) {
  PayloadCursor c(payload);
  auto part = decode(c);
  if (!part) return {false, 0, part.error().message};
  return {true, header_of(*part), {}};
}

Outcome walked(Result<std::uint32_t, IndexFileError> (*walk)(PayloadCursor&), std::string_view payload) {
  PayloadCursor c(payload);
  auto header = walk(c);
  if (!header) return {false, 0, header.error().message};
  return {true, *header, {}};
}

TEST(PartWalks, AgreeWithTheDecodersOnEveryCutAndChangedByte) {
  MemoryCatalogue cat;
  fill(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  const fs::path lib = dir.path() / "libs" / "uuid-1";

  struct Part {
    const char* file;
    Magic magic;
    std::function<Outcome(std::string_view)> decode;
    Result<std::uint32_t, IndexFileError> (*walk)(PayloadCursor&);
  };
  const Part parts[] = {
      {"tag_index.bin", kMagicTags,
       [](std::string_view p) {
         return decoded<TagIndex>(decode_tag_index, [](const TagIndex& t) { return t.tags.size(); }, p);
       },
       walk_tag_index},
      {"scope_index.bin", kMagicScope,
       [](std::string_view p) {
         return decoded<ScopeIndex>(decode_scope_index, [](const ScopeIndex& s) { return s.nodes.size(); }, p);
       },
       walk_scope_index},
      {"folder_name_index.bin", kMagicFolders,
       [](std::string_view p) {
         return decoded<FolderNameIndex>(decode_folder_name_index,
                                         [](const FolderNameIndex& f) { return f.paths.size(); }, p);
       },
       walk_folder_name_index},
  };
  // Bytes that make a count huge or zero, an id equal to another, a
  // bitmap cookie unknown, a text no longer UTF-8.
  const unsigned char replacements[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0xC3, 0xFF};
  for (const auto& part : parts) {
    SCOPED_TRACE(part.file);
    auto file = read_index_file(lib / part.file, part.magic);
    ASSERT_TRUE(file) << file.error().message;
    const std::string& payload = file->payload;
    const Outcome whole = walked(part.walk, payload);
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(whole.header, file->header.header_value);
    EXPECT_EQ(whole, part.decode(payload));
    int refused = 0;
    for (std::size_t cut = 0; cut < payload.size(); ++cut) {
      const std::string_view shorter(payload.data(), cut);
      const Outcome w = walked(part.walk, shorter);
      ASSERT_EQ(w, part.decode(shorter)) << "cut at " << cut << ": " << w.error;
    }
    for (std::size_t at = 0; at < payload.size(); ++at) {
      for (const unsigned char b : replacements) {
        std::string changed = payload;
        changed[at] = static_cast<char>(b);
        const Outcome w = walked(part.walk, changed);
        ASSERT_EQ(w, part.decode(changed)) << "byte " << at << " = " << int{b} << ": " << w.error;
        refused += w.ok ? 0 : 1;
      }
    }
    // The changes reached the checks, not only bytes no check reads.
    EXPECT_GT(refused, 0);
  }
}

// The texts are decoded at start-up from the file read with the arena's
// length apart, the rest of the payload becoming the arena: that must give
// the very texts, and the very errors, reading the whole payload gives.
TEST(PartWalks, TextsTakenOverAsReadEqualTextsCopiedOnEveryCutAndChangedByte) {
  MemoryCatalogue cat;
  fill(cat);
  TempDir dir;
  ASSERT_TRUE(save_all_libraries(cat, dir.path()));
  const fs::path path = dir.path() / "libs" / "uuid-1" / "text_cache.bin";
  auto whole = read_index_file(path, kMagicText);
  ASSERT_TRUE(whole) << whole.error().message;
  auto outcome = [](Result<TextCache, IndexFileError> text) {
    if (!text) return std::string("error: ") + text.error().message;
    std::string out = text->arena + "|";
    for (const std::uint32_t o : text->offsets) out += std::to_string(o) + ",";
    out += "|";
    for (const std::uint32_t r : text->invalid_rows) out += std::to_string(r) + ",";
    return out;
  };
  auto copied = [&](std::string_view payload) {
    PayloadCursor c(payload);
    return outcome(decode_text_cache(c));
  };
  // Through the file, as a start reads it: the payload written as given.
  auto taken_over = [&](std::string_view payload) {
    EXPECT_TRUE(write_index_payload_for_tests(path, kMagicText, static_cast<std::uint32_t>(whole->header.header_value),
                                    payload));
    auto file = read_index_file(path, kMagicText, kTextCachePrefixBytes);
    EXPECT_TRUE(file) << file.error().message;
    if (!file) return std::string("unreadable");
    EXPECT_EQ(file->prefix + file->payload, payload) << "the file's bytes, split";
    return outcome(decode_text_cache(file->prefix, std::move(file->payload)));
  };
  const std::string payload = whole->payload;
  const std::string clean = copied(payload);
  ASSERT_EQ(clean.rfind("error", 0), std::string::npos) << clean;
  EXPECT_EQ(taken_over(payload), clean);
  for (std::size_t cut = 0; cut < payload.size(); ++cut) {
    const std::string_view shorter(payload.data(), cut);
    ASSERT_EQ(taken_over(shorter), copied(shorter)) << "cut at " << cut;
  }
  for (std::size_t at = 0; at < payload.size(); at += 3) {
    for (const unsigned char b : {0x00, 0x80, 0xFF}) {
      std::string changed = payload;
      changed[at] = static_cast<char>(b);
      ASSERT_EQ(taken_over(changed), copied(changed)) << "byte " << at << " = " << int{b};
    }
  }
}

}  // namespace
}  // namespace orvane::search_index
