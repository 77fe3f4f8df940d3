// The probe pool: the same result as one thread gives, file by file; errors
// per file; the workers' descriptor tables of their own; what the probe logs
// reaching the log file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "audio_core/probe.h"
#include "audio_core/probe_pool.h"
#include "base/logging.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const fs::path kFixtures = ORVANE_AUDIO_FIXTURES;

// Everything a result holds, as text, so that two results compare whole.
std::string describe(const Result<AudioFileInfo, AudioParseError>& r) {
  std::ostringstream s;
  if (!r) {
    s << "error " << parse_error_display(r.error()) << " os " << r.error().os_error.value();
    return s.str();
  }
  const AudioFileInfo& i = *r;
  s << i.format_type << ' ' << i.encoding << ' ' << i.sample_rate << ' ' << i.bit_depth << ' '
    << i.channels << ' ' << i.channel_mask.value_or(0) << ' ' << i.bit_rate.value_or(0) << ' '
    << i.duration << ' ' << i.total_samples << ' ' << i.data_offset << ' ' << i.data_size << ' '
    << i.block_align << ' ' << i.loop_start.value_or(0) << ' ' << i.loop_end.value_or(0) << ' '
    << i.file_size << ' ' << i.modified << ' ' << i.little_endian;
  if (i.gapless) s << " gapless " << i.gapless->delay << ' ' << i.gapless->padding;
  if (i.metadata) {
    for (const auto& [key, value] : metadata_to_rows(*i.metadata)) s << ' ' << key << '=' << value;
  }
  return s.str();
}

std::vector<std::string> described(const std::vector<std::unique_ptr<ProbedFile>>& probed) {
  std::vector<std::string> out;
  for (const auto& p : probed) out.push_back(describe(p->info));
  return out;
}

Bytes fixture(const char* name) { return orvane::testing::read_text(kFixtures / name); }

// The generated sine's first ADTS frame alone: one header looks like ADTS but
// leads to no second one, so the probe asks the decoder (the stereo fixture is
// dithered afresh on each build, and the decoder gives up on some of its
// first frames).
Bytes one_adts_frame() {
  const Bytes adts = fixture("aac_adts_1s_mono.aac");
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(adts[i]); };
  const std::size_t length = (std::size_t(b(3) & 0x03) << 11) | (std::size_t{b(4)} << 3) | (b(5) >> 5);
  return adts.substr(0, length);
}

// ADTS whose first header gives no channel configuration: the probe takes
// stereo and warns.
Bytes adts_without_channels() {
  Bytes adts = fixture("aac_adts_44100_stereo.aac");
  adts[2] = static_cast<char>(adts[2] & ~0x01);
  adts[3] = static_cast<char>(adts[3] & 0x3F);
  return adts;
}

// Whether this kernel gives a thread a table of its own; the pool works on
// without one, sharing the process's.
bool private_tables_supported() {
  bool ok = false;
  std::thread([&] { ok = ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0; }).join();
  return ok;
}

// Lowers the soft descriptor limit while it lives.
class ScopedFileLimit {
 public:
  explicit ScopedFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~ScopedFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  ScopedFileLimit(const ScopedFileLimit&) = delete;
  ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

 private:
  rlimit saved_{};
};

TEST(ProbePool, GivesWhatOneThreadGivesFileByFile) {
  orvane::testing::TempDir dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kFixtures)) files.push_back(entry.path());
  files.push_back(write_file(dir, "one_frame.aac", one_adts_frame()));
  files.push_back(write_file(dir, "no_channels.aac", adts_without_channels()));
  files.push_back(write_file(dir, "empty.wav", ""));
  files.push_back(write_file(dir, "text.wav", "not a sound at all, only words"));
  const fs::path locked = write_file(dir, "locked.wav", fixture("wav_16_44100_stereo.wav"));
  fs::permissions(locked, fs::perms::none);
  files.push_back(locked);
  files.push_back(dir / "vanished.wav");
  files.push_back(dir.path());
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  files.push_back(dir / "pipe.wav");

  // Several times over, so that every worker takes files of every kind.
  std::vector<fs::path> paths;
  for (int pass = 0; pass < 6; ++pass) paths.insert(paths.end(), files.begin(), files.end());
  std::vector<std::string> expected;
  for (const auto& p : paths) expected.push_back(describe(parse_audio_file(p)));

  ProbePool pool(8);
  const auto probed = pool.parse(paths);
  ASSERT_EQ(probed.size(), paths.size());
  const auto got = described(probed);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(got[i], expected[i]) << paths[i].filename();
  }
  EXPECT_EQ(got.front(), described(pool.parse(std::span(paths).first(1))).front())
      << "a second call on the same workers";
  EXPECT_TRUE(pool.parse({}).empty());
}

TEST(ProbePool, ATaskThatThrowsLeavesTheOthersRunAndTheCallerGetsTheError) {
  ProbePool pool(4);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.run(100,
                        [&](std::size_t i) {
                          if (i == 7) throw std::runtime_error("disk gone");
                          ++ran;
                        }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 99);
  pool.run(10, [&](std::size_t) { ++ran; });
  EXPECT_EQ(ran.load(), 109) << "the workers serve the next call";
}

TEST(ProbePool, AForkedChildRunsItsTasksWithoutTheParentsWorkers) {
  ProbePool pool(4);
  pool.start_all_for_tests();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // waiting for workers the child does not have would hang: fail instead
    std::atomic<int> ran{0};
    pool.run(40, [&](std::size_t) { ++ran; });
    ::_exit(ran == 40 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(ProbePool, WorkersOpenInTablesOfTheirOwnAndKeepNothingOpen) {
  if (!private_tables_supported()) GTEST_SKIP() << "this kernel shares one table among threads";
  std::vector<fs::path> paths;
  for (int pass = 0; pass < 10; ++pass) {
    for (const char* name : {"wav_16_44100_stereo.wav", "flac_16_44100_stereo.flac",
                             "mp3_cbr_128_gapless.mp3", "ogg_vorbis_44100_stereo.ogg",
                             "m4a_aac_44100_stereo.m4a"}) {
      paths.push_back(kFixtures / name);
    }
  }
  std::vector<std::string> expected;
  for (const auto& p : paths) expected.push_back(describe(parse_audio_file(p)));
  // The process's own table fuller than the lowest limit below: a worker
  // sharing it could open nothing.
  struct Held {
    std::vector<int> fds;
    ~Held() {
      for (int fd : fds) ::close(fd);
    }
  } held;
  for (int i = 0; i < 12; ++i) held.fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));

  ProbePool pool(2);
  pool.start_all_for_tests();
  struct Case {
    rlim_t limit;
    bool parses;  // else every file fails as the system refuses a descriptor
  } cases[] = {{3, false}, {6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    std::vector<std::unique_ptr<ProbedFile>> probed;
    {
      ScopedFileLimit limit(c.limit);
      probed = pool.parse(paths);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (c.parses) {
        EXPECT_EQ(describe(probed[i]->info), expected[i]) << paths[i].filename();
      } else {
        ASSERT_FALSE(probed[i]->info) << paths[i].filename();
        EXPECT_EQ(probed[i]->info.error().os_error.value(), EMFILE) << paths[i].filename();
      }
    }
  }
}

TEST(ProbePool, WhatTheProbeWarnsOnAWorkerReachesTheLogFile) {
  orvane::testing::TempDir dir;
  const fs::path no_channels = write_file(dir, "no_channels.aac", adts_without_channels());
  const std::vector<fs::path> paths(8, no_channels);
  const fs::path log_file = dir / "current.log";
  logging::install_for_tests(*logging::LogFilter::parse("off"), std::make_shared<std::string>(),
                             log_file);
  ProbePool pool(4);
  const auto probed = pool.parse(paths);
  // Read while the log is open: each line is flushed as it is written.
  const std::string log = orvane::testing::read_text(log_file);
  logging::reset_for_tests();
  for (const auto& p : probed) {
    ASSERT_TRUE(p->info) << parse_error_display(p->info.error());
    EXPECT_EQ(p->info->channels, 2);
  }
  std::size_t lines = 0;
  for (auto pos = log.find("チャンネル数が取得できない"); pos != std::string::npos;
       pos = log.find("チャンネル数が取得できない", pos + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, paths.size()) << log;
}

}  // namespace
}  // namespace orvane::audio_core
