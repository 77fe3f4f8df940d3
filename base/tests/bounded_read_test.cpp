// Whole-file reads refuse anything that could block or never end.
#include "base/bounded_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>

#include "base/strict_json.h"
#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Kind = BoundedReadErrorKind;

// One path to prepare and the outcome expected from reading it; content is compared only when
// error is empty.
struct Case {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::optional<Kind> error;  // none: read whole
  std::string content;
};

// Small enough that the cases can sit exactly on the limit and one byte past it.
const std::uint64_t kCap = 4096;

std::vector<Case> cases() {
  return {
      {"regular file", [](const fs::path& p) { testing::write_text(p, "{\"a\":1}"); },
       std::nullopt, "{\"a\":1}"},
      {"exactly the cap", [](const fs::path& p) { testing::write_text(p, std::string(kCap, 'x')); },
       std::nullopt, std::string(kCap, 'x')},
      {"empty file", [](const fs::path& p) { testing::write_text(p, ""); }, std::nullopt, ""},
      {"missing", [](const fs::path&) {}, Kind::Missing, ""},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, Kind::NotRegular, ""},
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       Kind::NotRegular, ""},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       Kind::NotRegular, ""},
      {"one byte over the cap",
       [](const fs::path& p) { testing::write_text(p, std::string(kCap + 1, 'x')); },
       Kind::TooLarge, ""},
      {"sparse file far over the cap",
       [](const fs::path& p) {
         // The file is grown to 1 GiB by setting its length, without writing that much data, so
         // its size alone puts it over the cap.
         testing::write_text(p, "");
         fs::resize_file(p, std::uint64_t{1} << 30);
       },
       Kind::TooLarge, ""},
  };
}

TEST(BoundedRead, ReadsOnlyRegularFilesWithinTheCap) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    const fs::path file = tmp / "doc.json";
    // Each case gets a fresh folder, so the missing case, which makes nothing, really finds no
    // file.
    c.make(file);
    // A plain open of a FIFO for reading blocks until a writer comes, so the read runs on another
    // thread and the test waits with a limit. The captured references stay valid because a future
    // from std::async waits for its task when destroyed.
    auto read = std::async(std::launch::async, [&] { return read_regular_file(file, kCap); });
    testing::require_within(read, c.name);
    auto got = read.get();
    if (!c.error) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.content);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, *c.error) << got.error().message;
      // A result of 0 from rfind with start 0 means the message begins with the path.
      EXPECT_EQ(got.error().message.rfind(file.string() + ": ", 0), 0u) << got.error().message;
    }
  }
}

TEST(BoundedRead, JsonDocumentsAreReadTheSameWay) {
  testing::TempDir tmp;
  const fs::path fifo = tmp / "state.json", zero = tmp / "zero.json", big = tmp / "big.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  testing::write_text(big, "[" + std::string(100, ' ') + "]");
  struct JsonCase {
    fs::path file;
    std::uint64_t cap;
    std::string error;
  };
  // read_strict_file words the "not a regular file" refusal itself but passes the size message
  // through from the reader. The big file is 102 bytes, two brackets and 100 spaces, so a cap of
  // 64 refuses it.
  const JsonCase json_cases[] = {
      {fifo, json::kMaxJsonFileBytes, fifo.string() + ": not a regular file"},
      {zero, json::kMaxJsonFileBytes, zero.string() + ": not a regular file"},
      {big, 64, big.string() + ": larger than 64 bytes"},
  };
  for (const auto& c : json_cases) {
    SCOPED_TRACE(c.file.string());
    auto read = std::async(std::launch::async, [&] { return json::read_strict_file(c.file, c.cap); });
    testing::require_within(read, c.file.string());
    auto got = read.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  // The same file parses under the default cap, which shows that the refusal above came from its
  // size and not its contents.
  EXPECT_TRUE(json::read_strict_file(big));
}

}  // namespace
}  // namespace orvane
