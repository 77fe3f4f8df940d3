// Export files that have no name until whole: both ways of making one (an
// unnamed file, a recorded named temporary), publishing that never replaces,
// and what a kill leaves, before and after the start-up sweep.
#include "domain_export/pending_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool holds_unnamed_files(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

struct Fixture {
  orvane::testing::TempDir tmp;
  fs::path dest = tmp.path() / "D";
  fs::path records = tmp.path() / "records";
  ExportGuard guard = build_guard_from_roots(GuardRoots{});
  Fixture() { fs::create_directories(dest); }
  Result<PendingOutput, DestinationError> make(bool unnamed) {
    return PendingOutput::create(guard, dest, dest / "clip.wav.part", records, unnamed);
  }
};

void write_text(const PendingOutput& out, const std::string& text) {
  ASSERT_EQ(::write(out.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(PendingOutput, BothWaysPublishWholeAndNeverReplace) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    Fixture f;
    if (unnamed && !holds_unnamed_files(f.dest)) GTEST_SKIP() << "no unnamed files in " << f.dest;
    auto out = f.make(unnamed);
    ASSERT_TRUE(out) << destination_error_message(out.error());
    EXPECT_EQ(out->is_unnamed_for_tests(), unnamed);
    write_text(*out, "whole");
    // While it is written: nothing named in the destination, or the one
    // temporary, which the in-progress list names.
    if (unnamed) {
      EXPECT_EQ(names_in(f.dest), std::vector<std::string>{});
      EXPECT_EQ(names_in(f.records), std::vector<std::string>{});
    } else {
      EXPECT_EQ(names_in(f.dest), std::vector<std::string>{"clip.wav.part"});
      ASSERT_EQ(names_in(f.records).size(), 1u);
      EXPECT_EQ(read_bytes(f.records / names_in(f.records)[0]), (f.dest / "clip.wav.part").string());
    }
    std::ofstream(f.dest / "clip.wav") << "theirs";
    auto taken = out->publish("clip.wav", false);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, OutputPublishErrorKind::NameTaken);
    EXPECT_EQ(read_bytes(f.dest / "clip.wav"), "theirs");

    if (!unnamed) {
      // The named way closes before it publishes: a second output for the numbered name.
      out->discard();
      out = f.make(false);
      ASSERT_TRUE(out);
      write_text(*out, "whole");
    }
    auto published = out->publish("clip.wav", true);
    ASSERT_TRUE(published) << published.error().io.message();
    EXPECT_EQ(*published, f.dest / "clip (2).wav");
    EXPECT_EQ(read_bytes(*published), "whole");
    EXPECT_EQ(names_in(f.dest), (std::vector<std::string>{"clip (2).wav", "clip.wav"}));
    EXPECT_EQ(names_in(f.records), std::vector<std::string>{});
  }
}

TEST(PendingOutput, DiscardLeavesNothingAndTheNamedWayKeepsOthersFiles) {
  Fixture f;
  for (bool unnamed : {true, false}) {
    auto out = f.make(unnamed);
    ASSERT_TRUE(out);
    write_text(*out, "half");
  }  // dropped unpublished
  EXPECT_EQ(names_in(f.dest), std::vector<std::string>{});
  EXPECT_EQ(names_in(f.records), std::vector<std::string>{});

  std::ofstream(f.dest / "clip.wav.part") << "theirs";
  auto refused = f.make(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DestinationErrorKind::SameNameExists);
  EXPECT_EQ(read_bytes(f.dest / "clip.wav.part"), "theirs");
  EXPECT_EQ(names_in(f.records), std::vector<std::string>{});
}

TEST(PendingOutput, ATemporaryThatCannotBeDeletedIsHandedBackToTell) {
  Fixture f;
  auto gone = f.make(false);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->discard_telling());
  EXPECT_FALSE(fs::exists(f.dest / "clip.wav.part"));

  auto stuck = f.make(false);
  ASSERT_TRUE(stuck);
  // Something that unlink cannot take has the temporary's name by now.
  fs::remove(f.dest / "clip.wav.part");
  fs::create_directories(f.dest / "clip.wav.part" / "inside");
  auto left = stuck->discard_telling();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->path, f.dest / "clip.wav.part");
  EXPECT_TRUE(left->error);
  EXPECT_FALSE(stuck->discard_telling()) << "told once";
}

// SIGKILL in the middle of writing: the unnamed file is gone with the
// process; the named temporary stays until the next start's sweep, which
// removes it and its record, and nothing else.
TEST(PendingOutput, AKillLeavesNothingAfterTheSweep) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    Fixture f;
    if (unnamed && !holds_unnamed_files(f.dest)) continue;
    std::ofstream(f.dest / "kept.wav.part") << "theirs, not recorded";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto out = f.make(unnamed);
      if (!out) ::_exit(2);
      const std::string half(1 << 16, 'x');
      if (::write(out->fd(), half.data(), half.size()) < 0) ::_exit(3);
      ::raise(SIGKILL);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (unnamed) {
      EXPECT_EQ(names_in(f.dest), std::vector<std::string>{"kept.wav.part"});
    } else {
      EXPECT_EQ(names_in(f.dest), (std::vector<std::string>{"clip.wav.part", "kept.wav.part"}));
    }
    EXPECT_EQ(sweep_recorded_export_parts(f.records), unnamed ? 0u : 1u);
    EXPECT_EQ(names_in(f.dest), std::vector<std::string>{"kept.wav.part"});
    EXPECT_EQ(names_in(f.records), std::vector<std::string>{});
  }
}

// Copies through the shared temporary-file functions: the hidden temporary
// is in the in-progress list while it exists, so a kill leaves it only until
// the next start.
TEST(PendingOutput, HiddenTemporariesOfCopiesAreRecordedUntilGone) {
  Fixture f;
  orvane::testing::ScopedEnv allow("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "1");
  orvane::testing::ScopedEnv data("ORVANE_E2E_DATA_DIR", (f.tmp.path() / "data").string());
  const auto records = export_parts_record_folder();
  ASSERT_TRUE(records);
  EXPECT_EQ(*records, f.tmp.path() / "data" / "export-parts");

  const fs::path finished = f.dest / temp_output_name("copy.wav");
  {
    auto out = create_file_guarded(f.guard, finished);
    ASSERT_TRUE(out);
    EXPECT_EQ(names_in(*records).size(), 1u);
  }
  ASSERT_TRUE(publish_without_overwrite(finished, f.dest, "copy.wav", true));
  const fs::path dropped = f.dest / temp_output_name("other.wav");
  ASSERT_TRUE(create_file_guarded(f.guard, dropped));
  remove_temp_output(dropped);
  EXPECT_EQ(names_in(*records), std::vector<std::string>{});

  const fs::path killed = f.dest / temp_output_name("killed.wav");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto out = create_file_guarded(f.guard, killed);
    if (!out) ::_exit(2);
    ::raise(SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(names_in(f.dest), (std::vector<std::string>{killed.filename().string(), "copy.wav"}));
  EXPECT_EQ(sweep_recorded_export_parts(*records), 1u);
  EXPECT_EQ(names_in(f.dest), std::vector<std::string>{"copy.wav"});
  EXPECT_EQ(names_in(*records), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvane::domain::export_files
