#pragma once
// A scratch store in a temporary data folder and sounds made with sox.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "domain_scratch/scratch_store.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::scratch::testing {

namespace fs = std::filesystem;

// Makes `path` with sox: `spec` is sox's output options and effects, e.g.
// "-r 44100 -c 2 -b 16" and "synth 1 sine 440".
inline void make_sound(const fs::path& path, const std::string& format, const std::string& effects) {
  fs::create_directories(path.parent_path());
  // sox here writes no MP3: such files are encoded from a WAV by lame.
  const bool mp3 = path.extension() == ".mp3";
  const std::string out = mp3 ? path.string() + ".src.wav" : path.string();
  std::string cmd = "sox -n " + format + " '" + out + "' " + effects + " 2>/dev/null";
  if (mp3) cmd += " && lame --quiet '" + out + "' '" + path.string() + "' && rm '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
inline void make_wav(const fs::path& path, double seconds = 0.5, const std::string& format = "-r 44100 -c 2 -b 16") {
  make_sound(path, format, "synth " + std::to_string(seconds) + " sine 440");
}

class ScratchTest : public ::testing::Test {
 protected:
  ScratchTest() {
    auto opened = open_scratch_store(tmp / "data" / "scratch");
    if (!opened) throw std::runtime_error(opened.error().display());
    store = *opened;
  }
  std::int64_t scalar(const std::string& sql) {
    return store->with_conn([&](Connection& c) -> std::int64_t {
      auto st = c.prepare(sql);
      if (!st || !st->step().value_or(false)) return -1;
      return st->get_i64(0).value_or(-1);
    });
  }
  void exec(const std::string& sql) {
    store->with_conn([&](Connection& c) { ASSERT_TRUE(c.execute_batch(sql)) << sql; });
  }

  orvane::testing::TempDir tmp;
  std::shared_ptr<ScratchStore> store;
};

}  // namespace orvane::domain::scratch::testing
