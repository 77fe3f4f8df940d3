// segments.db that cannot be opened for a reason other than damage.
#include <gtest/gtest.h>

#include <filesystem>

#include "domain_segments/store.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::segments {
namespace {

using orvane::testing::LogCapture;
using orvane::testing::TempDir;

TEST(SegmentsDbReopen, AFileThatCannotBeOpenedIsRemovedAndMadeAgain) {
  TempDir dir;
  const auto path = dir / "segments.db";
  // An empty folder bearing the file's name: SQLite cannot open it, and
  // nothing in it is anybody's.
  std::filesystem::create_directory(path);
  LogCapture log;
  auto store = open_segments_db(path);
  EXPECT_FALSE(store->in_memory);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(log.count("segments.db を開けないため作り直します"), 1u) << log.text();
  EXPECT_EQ(log.count("この起動中はメモリ上に置きます"), 0u) << log.text();
}

TEST(SegmentsDbReopen, WhatCannotBeRemovedEitherEndsInMemoryAfterBothWarnings) {
  TempDir dir;
  const auto path = dir / "segments.db";
  std::filesystem::create_directories(path / "held");
  LogCapture log;
  auto store = open_segments_db(path);
  EXPECT_TRUE(store->in_memory);
  EXPECT_EQ(log.count("segments.db を開けないため作り直します"), 1u) << log.text();
  EXPECT_EQ(log.count("壊れた segments.db を消せない"), 1u) << log.text();
  EXPECT_EQ(log.count("この起動中はメモリ上に置きます"), 1u) << log.text();
  EXPECT_TRUE(std::filesystem::exists(path / "held"));
}

}  // namespace
}  // namespace orvane::domain::segments
