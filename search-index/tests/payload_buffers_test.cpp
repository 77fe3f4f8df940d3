// A save encodes each part into one buffer beside the whole index it is cut
// from: the buffer is sized for its payload at once, not grown to twice it.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "builder_common.h"
#include "codecs.h"
#include "support/memory_catalogue.h"

namespace orvane::search_index {
namespace {

using testing::MemoryCatalogue;

TEST(PayloadBuffers, LargePartsAreEncodedIntoABufferOfTheirSize) {
  MemoryCatalogue cat;
  cat.add_library(1, "uuid-1", "One");
  std::mt19937 rng(7);
  const char* words[] = {"door", "slam", "wood", "metal", "rain", "close", "perspective", "雨", "glass"};
  for (std::int64_t id = 1; id <= 20000; ++id) {
    auto f = testing::make_file(id, "d/f" + std::to_string(id) + ".wav", static_cast<std::uint32_t>(id));
    std::string description;
    for (int w = 0; w < 12; ++w) description += std::string(words[rng() % 9]) + std::to_string(rng() % 300) + " ";
    f.description = description;
    cat.libs[1].files.push_back(std::move(f));
  }
  auto built = build_from_catalogue(cat);
  ASSERT_TRUE(built);
  const IndexData& d = built->data;
  struct Part {
    const char* name;
    std::function<void(PayloadWriter&)> encode;
  };
  const Part parts[] = {
      {"text cache", [&](PayloadWriter& w) { encode_text_cache(w, d.text_cache); }},
      {"trigram sets", [&](PayloadWriter& w) { encode_trigram_index(w, d.trigram_index); }},
  };
  for (const auto& part : parts) {
    SCOPED_TRACE(part.name);
    PayloadWriter w;
    part.encode(w);
    auto sealed = std::move(w).seal(kMagicText, 0);
    ASSERT_TRUE(sealed);
    ASSERT_GT(sealed->size(), 1'000'000u);
    EXPECT_LE(sealed->capacity(), sealed->size() + sealed->size() / 16)
        << "a buffer grown by doubling holds up to twice its payload";
  }
}

}  // namespace
}  // namespace orvane::search_index
