// Real inotify on temporary folders. Waits are bounded by a generous deadline
// on a condition variable, never by fixed sleeps: a pass is as fast as the
// kernel delivers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "test_support/temp_dir.h"
#include "watch/notify_engine.h"

namespace orvane::infra::watch {
namespace {

using orvane::testing::TempDir;
using orvane::testing::write_text;

struct Collector {
  std::mutex m;
  std::condition_variable cv;
  std::vector<FolderChange> changes;
  void add(FolderChange c) {
    std::lock_guard g(m);
    changes.push_back(std::move(c));
    cv.notify_all();
  }
  // Waits until `pred` holds over what arrived, or 30 s pass.
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock g(m);
    return cv.wait_for(g, std::chrono::seconds(30), [&] { return pred(changes); });
  }
};

bool has_dirs(const std::vector<FolderChange>& cs, const std::set<std::string>& want) {
  for (const auto& c : cs) {
    if (c.dirs && *c.dirs == want) return true;
  }
  return false;
}
bool has_whole(const std::vector<FolderChange>& cs) {
  for (const auto& c : cs) {
    if (!c.dirs && c.errors.empty()) return true;
  }
  return false;
}

TEST(InotifyWatch, ReportsTheFolderOfAChangedFile) {
  TempDir dir;
  write_text(dir / "lib/sub/old.wav", "a");
  Collector got;
  auto watch = inotify_watch_factory().start(dir / "lib", 20,
                                             [&](FolderChange c) { got.add(std::move(c)); });
  ASSERT_TRUE(watch) << watch.error();
  write_text(dir / "lib/sub/new.wav", "b");
  EXPECT_TRUE(got.wait([](auto& cs) { return has_dirs(cs, {"sub"}); }));
}

TEST(InotifyWatch, NewFoldersMarkTheWholeLibraryAndAreWatchedToo) {
  TempDir dir;
  write_text(dir / "lib/a.wav", "a");
  Collector got;
  auto watch = inotify_watch_factory().start(dir / "lib", 20,
                                             [&](FolderChange c) { got.add(std::move(c)); });
  ASSERT_TRUE(watch);
  std::filesystem::create_directory(dir / "lib/fresh");
  ASSERT_TRUE(got.wait([](auto& cs) { return has_whole(cs); }));
  write_text(dir / "lib/fresh/x.flac", "x");
  EXPECT_TRUE(got.wait([](auto& cs) { return has_dirs(cs, {"fresh"}); }));
}

// A text file beside the library's sounds, at the root or in a folder of its
// own, never makes its folder dirty. It is written first: had it been taken,
// its folder is in the batch of the sound or an earlier one by the time the
// sound's folder arrives, however the kernel's events are split into batches.
TEST(InotifyWatch, AFileThatIsNotAudioNeverMakesItsFolderDirty) {
  for (const std::string text : {"readme.txt", "notes/readme.txt"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    std::filesystem::create_directories(dir / "lib/notes");
    std::filesystem::create_directories(dir / "lib/sfx");
    Collector got;
    auto watch = inotify_watch_factory().start(dir / "lib", 20,
                                               [&](FolderChange c) { got.add(std::move(c)); });
    ASSERT_TRUE(watch);
    write_text(dir / "lib" / text, "x");
    write_text(dir / "lib/sfx/k.wav", "x");
    ASSERT_TRUE(got.wait([](auto& cs) {
      for (const auto& c : cs) {
        if (c.dirs && c.dirs->count("sfx")) return true;
      }
      return false;
    }));
    std::lock_guard g(got.m);
    for (const auto& c : got.changes) {
      ASSERT_TRUE(c.dirs);
      EXPECT_EQ(*c.dirs, std::set<std::string>{"sfx"});
    }
  }
}

TEST(InotifyWatch, MissingRootFailsToStart) {
  TempDir dir;
  auto watch = inotify_watch_factory().start(dir / "none", 20, [](FolderChange) {});
  EXPECT_FALSE(watch);
}

TEST(NotifyEngine, SendsDirtyFoldersAndErrorsAsWatcherMessages) {
  struct FakeFactory final : FolderWatchFactory {
    std::function<void(FolderChange)> cb;
    Result<std::unique_ptr<FolderWatch>, std::string> start(
        const std::filesystem::path& root, std::uint64_t,
        std::function<void(FolderChange)> on_change) override {
      if (root == "/full") {
        return unexpected(std::string("fs.inotify.max_user_watches"));
      }
      cb = std::move(on_change);
      return std::make_unique<FolderWatch>();
    }
  } factory;
  std::vector<WatcherMessage> sent;
  NotifyEngine engine(factory, [&](WatcherMessage m) { sent.push_back(std::move(m)); });
  ASSERT_TRUE(engine.attach(7, "u", "/lib"));
  EXPECT_TRUE(engine.contains(7));
  factory.cb(FolderChange{std::set<std::string>{"a"}, {}});
  factory.cb(FolderChange{std::nullopt, {}});
  factory.cb(FolderChange{std::nullopt, {"boom"}});
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(std::get<MarkLibraryDirty>(sent[0]).dirs, std::set<std::string>{"a"});
  EXPECT_FALSE(std::get<MarkLibraryDirty>(sent[1]).dirs);
  EXPECT_EQ(std::get<EngineError>(sent[2]).message, "boom");
  EXPECT_FALSE(engine.attach(8, "u8", "/full"));
  engine.detach(7);
  EXPECT_FALSE(engine.contains(7));
}

}  // namespace
}  // namespace orvane::infra::watch
