// The checksums of FLAC frames and Ogg pages: the folded computation (64
// bytes a step, where the processor multiplies without carries) gives what
// the tables give, at every length and every way a buffer ends.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "read/crc.h"

namespace orvane::audio_core {
namespace {

TEST(Checksums, FoldedCrcsAreTheTablesCrcs) {
  // The catalogue's check values: the bytes of "123456789".
  const std::string_view check = "123456789";
  EXPECT_EQ(flac_crc16(bytes::as_bytes(check)), 0xFEE8);
  EXPECT_EQ(ogg_crc32(0, bytes::as_bytes(check)), 0x89A1897Fu);
  std::mt19937 random(7);
  std::vector<std::uint8_t> buffer(70003);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (const std::size_t n : {1023u, 1024u, 1025u, 4289u, 16383u, 65536u, 69999u}) lengths.push_back(n);
  for (const std::size_t n : lengths) {
    // From an odd offset too: the loads are not aligned.
    for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
      SCOPED_TRACE(::testing::Message() << n << " bytes from " << from);
      const bytes::Bytes b(buffer.data() + from, n);
      EXPECT_EQ(flac_crc16(b), flac_crc16_by_tables_for_tests(b));
      const std::uint32_t before = static_cast<std::uint32_t>(random());
      EXPECT_EQ(ogg_crc32(before, b), ogg_crc32_by_tables_for_tests(before, b));
    }
  }
}

}  // namespace
}  // namespace orvane::audio_core
