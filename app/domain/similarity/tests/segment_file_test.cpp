// The quantised form and segment.bin: the rounding rule, a round trip through
// the file, and every refusal a damaged or foreign file meets.
#include "domain_similarity/segment_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "test_support/temp_dir.h"

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;
using Vec = std::array<float, kEmbeddingDim>;

QuantizedEmbedding q(const Vec& v) { return quantize_vector(v); }

// Each case puts one value in dimension 5 beside a fixed 127 in dimension 0. Halves round away
// from zero, so 2.5 gives 3 and -2.5 gives -3. The sign bit follows the rounded value and not the
// float: -0.4 becomes 0 and leaves its bit clear, and NaN is stored as a plain 0.
TEST(Quantize, RoundingTable) {
  struct Case {
    const char* name;
    float x;
    std::int8_t value;
    bool sign;
  };
  // The vector's largest magnitude is 127, so the scale is exactly 1.
  const Case cases[] = {
      {"max", 127.0f, 127, false},  {"minus max", -127.0f, -127, true}, {"half up", 2.5f, 3, false},
      {"half down", -2.5f, -3, true}, {"below half", 2.49f, 2, false}, {"small negative", -0.4f, 0, false},
      {"nan", std::numeric_limits<float>::quiet_NaN(), 0, false},
  };
  for (const auto& c : cases) {
    Vec v{};
    v[0] = 127.0f;
    v[5] = c.x;
    const auto out = q(v);
    EXPECT_FLOAT_EQ(out.scale, 1.0f) << c.name;
    EXPECT_EQ(out.values[5], c.value) << c.name;
    // Dimension d sits in word d / 64 at bit d % 64, counted from the lowest bit, so dimension 5
    // is bit 5 of word 0.
    EXPECT_EQ((out.sign_code[0] >> 5) & 1, c.sign ? 1u : 0u) << c.name;
  }
}

// The scale is the largest magnitude divided by 127, with NaN left out of the maximum. An all-zero
// vector therefore has scale 0 and must still come back from dequantize as exact zeros, with no
// NaN from a division by zero.
TEST(Quantize, ZerosAndNanNeverSetTheScale) {
  Vec zeros{};
  const auto z = q(zeros);
  EXPECT_EQ(z.scale, 0.0f);
  EXPECT_TRUE(std::all_of(z.values.begin(), z.values.end(), [](auto x) { return x == 0; }));
  EXPECT_EQ(z.sign_code, SignCode{});
  EXPECT_EQ(dequantize(z.scale, z.values.data()), zeros);

  Vec v{};
  v[0] = std::numeric_limits<float>::quiet_NaN();
  v[1] = -0.5f;
  const auto n = q(v);
  // The NaN in dimension 0 is passed over, so 0.5 is the largest magnitude. Dimension 1 then
  // becomes -0.5 / (0.5 / 127) = -127, and only bit 1 of the sign code is set, which reads as 2.
  EXPECT_FLOAT_EQ(n.scale, 0.5f / 127.0f);
  EXPECT_EQ(n.values[0], 0);
  EXPECT_EQ(n.values[1], -127);
  EXPECT_EQ(n.sign_code[0], 2u);
  // Bit 511 lives in the top bit of the last word.
  Vec last{};
  last[511] = -1.0f;
  EXPECT_EQ(q(last).sign_code[7], std::uint64_t{1} << 63);
}

// Builds n repeatable entries with ids from 100 upwards. The vector of entry i starts 31 steps
// further along the sine than the one before it, so a reader that returned the wrong entry would
// fail the comparison.
std::vector<SegmentEntry> sample_entries(std::size_t n) {
  std::vector<SegmentEntry> out;
  for (std::size_t i = 0; i < n; ++i) {
    Vec v{};
    for (std::size_t d = 0; d < kEmbeddingDim; ++d) v[d] = std::sin(static_cast<float>(i * 31 + d));
    out.push_back({static_cast<std::int64_t>(100 + i), q(v)});
  }
  return out;
}

// Binary mode matters on Windows, where text mode would translate line endings and change both the
// bytes and the length.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_all(const fs::path& p, const std::string& bytes) {
  // The stream is a temporary destroyed at the end of this statement, so the bytes are flushed and
  // the file closed before a caller opens the path again.
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(SegmentFile, RoundTripReplacesTheFileAndLeavesNoTemporary) {
  testing::TempDir dir;
  const auto path = dir / "segment.bin";
  // The target already exists, so the write has to replace it and not merely create it.
  write_all(path, "old contents");
  const auto entries = sample_entries(3);
  ASSERT_TRUE(write_segment_file(path, entries));
  EXPECT_FALSE(fs::exists(dir / "segment.seg.tmp"));
  // With a 16-byte header and 588 bytes an entry, three entries make 16 + 3 * 588 = 1780 bytes. An
  // entry is an 8-byte id, a 4-byte scale, 64 bytes of signs and 512 values.
  EXPECT_EQ(fs::file_size(path), kSegmentHeaderBytes + 3 * kSegmentEntryBytes);
  EXPECT_EQ(fs::file_size(segment_digest_path(path)), kSegmentDigestBytes);
  EXPECT_FALSE(fs::exists(segment_digest_path(path).string() + ".tmp"));

  auto seg = open_segment_file(path);
  ASSERT_TRUE(seg) << seg.error().message;
  ASSERT_EQ((*seg)->count(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    std::int64_t id = 0;
    SignCode code{};
    ASSERT_TRUE((*seg)->read_id_and_code(i, id, code));
    EXPECT_EQ(id, entries[i].file_id);
    EXPECT_EQ(code, entries[i].embedding.sign_code);
    float scale = 0;
    const std::int8_t* values = (*seg)->values(i, scale);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(scale, entries[i].embedding.scale);
    EXPECT_EQ(std::memcmp(values, entries[i].embedding.values.data(), kEmbeddingDim), 0);
  }
  float scale = 0;
  // Valid positions are 0 to count - 1; asking for the count itself gives a null pointer and no
  // read past the mapping.
  EXPECT_EQ((*seg)->values(3, scale), nullptr);
}

TEST(SegmentFile, EmptySegmentIsValid) {
  testing::TempDir dir;
  const auto path = dir / "segment.bin";
  ASSERT_TRUE(write_segment_file(path, {}));
  auto seg = open_segment_file(path);
  ASSERT_TRUE(seg) << seg.error().message;
  EXPECT_EQ((*seg)->count(), 0u);
  EXPECT_EQ(fs::file_size(path), kSegmentHeaderBytes);
  // Made by hand, byte by byte, with no digest beside it: the header alone is
  // a whole empty file.
  fs::remove(segment_digest_path(path));
  // The explicit length 16 is needed because the literal holds NUL bytes and would otherwise end
  // after the version's first byte. The fields are the magic, version 1, count 0 and dimension
  // 0x0200 = 512, each four bytes with the lowest byte first.
  write_all(path, std::string("OVSG\x01\0\0\0\0\0\0\0\0\x02\0\0", 16));
  auto handmade = open_segment_file(path);
  ASSERT_TRUE(handmade) << handmade.error().message;
  EXPECT_EQ((*handmade)->count(), 0u);
}

TEST(SegmentFile, DamagedOrForeignFilesAreRefused) {
  testing::TempDir dir;
  const auto path = dir / "segment.bin";
  ASSERT_TRUE(write_segment_file(path, sample_entries(2)));
  const std::string good = read_all(path);
  // Returns a copy of the good file with four bytes overwritten at one header offset: 4 is the
  // version, 8 the count and 12 the dimension.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    std::string s = good;
    std::memcpy(s.data() + at, &value, 4);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  std::string flipped = good;
  flipped[16 + 588 + 100] ^= 0x01;  // one value of the second entry: caught by the digest beside it
  // The good file is 16 + 2 * 588 = 1192 bytes, while a count of 3 calls for 1780. The digest
  // written with the good file stays beside every case, yet the header and length cases report
  // their own messages, so those checks must come before the digest comparison. The flipped value
  // keeps header and length intact and is left for the digest to catch.
  const Case cases[] = {
      {"15 bytes", good.substr(0, 15), "セグメントが小さすぎる"},
      {"magic", "XVSG" + good.substr(4), "セグメント magic 不一致"},
      {"version 2", patched(4, 2), "セグメント version 不一致: 2 (再構築フォールバック対象)"},
      {"dimension", patched(12, 256), "セグメント次元不一致: 256 (期待 512)"},
      {"one byte short", good.substr(0, good.size() - 1), "セグメント長不一致: 1191 (期待 1192)"},
      {"count off", patched(8, 3), "セグメント長不一致: 1192 (期待 1780)"},
      {"bytes after the entries", good + std::string(32, '\0'), "セグメント長不一致: 1224 (期待 1192)"},
      {"flipped value", flipped, "セグメント checksum 不一致 (再構築フォールバック対象)"},
  };
  for (const auto& c : cases) {
    write_all(path, c.bytes);
    auto seg = open_segment_file(path);
    ASSERT_FALSE(seg) << c.name;
    EXPECT_EQ(seg.error().message, c.message) << c.name;
    EXPECT_EQ(seg.error().kind, SegmentIoKind::InvalidData) << c.name;
  }
  // Without its digest the same bytes are taken on the layout checks alone.
  fs::remove(segment_digest_path(path));
  write_all(path, good);
  auto bare = open_segment_file(path);
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ((*bare)->count(), 2u);
  auto missing = open_segment_file(dir / "absent.bin");
  ASSERT_FALSE(missing);
  // The kind separates a file that could not be opened (Os) from one that was read and refused
  // (InvalidData).
  EXPECT_EQ(missing.error().kind, SegmentIoKind::Os);
}

TEST(SegmentFile, TemporaryNameFollowsTheTarget) {
  testing::TempDir dir;
  // A write that cannot rename (target is a folder) leaves its temporary file.
  fs::create_directory(dir / "segment.bin.building");
  fs::create_directory(dir / "segment.bin.building" / "x");
  EXPECT_FALSE(write_segment_file(dir / "segment.bin.building", sample_entries(1)));
  // Only the last extension is replaced, so "segment.bin.building" gives "segment.bin.seg.tmp",
  // whereas "segment.bin" gives "segment.seg.tmp".
  EXPECT_TRUE(fs::exists(dir / "segment.bin.seg.tmp"));
  // The next write overwrites it.
  ASSERT_TRUE(write_segment_file(dir / "segment.bin", sample_entries(1)));
  EXPECT_TRUE(open_segment_file(dir / "segment.bin"));
}

}  // namespace
}  // namespace orvane::domain::similarity
