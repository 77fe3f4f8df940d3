// Real inotify on temporary folders. Waits are bounded by a generous deadline
// on a condition variable, never by fixed sleeps: a pass is as fast as the
// kernel delivers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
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

bool has_root_left(const std::vector<FolderChange>& cs) {
  for (const auto& c : cs) {
    if (c.root_left) return true;
  }
  return false;
}

// A watch follows its folder, not the path: the root moved away or deleted
// ends it with a report; the folder above the root moved (no event reaches
// the root's watch) leaves the watch standing elsewhere too.
TEST(InotifyWatch, TheRootLeavingItsPathEndsTheWatch) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& lib)> leave;
    bool reported;
  };
  const Case cases[] = {
      {"moved away", [](const std::filesystem::path& lib) { std::filesystem::rename(lib, lib.string() + ".old"); }, true},
      {"deleted", [](const std::filesystem::path& lib) { std::filesystem::remove_all(lib); }, true},
      {"the folder above it moved",
       [](const std::filesystem::path& lib) {
         std::filesystem::rename(lib.parent_path(), lib.parent_path().string() + ".old");
         std::filesystem::create_directories(lib);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto lib = dir / "above/lib";
    write_text(lib / "sub/a.wav", "a");
    Collector got;
    auto watch = inotify_watch_factory().start(lib, 20, [&](FolderChange ch) { got.add(std::move(ch)); });
    ASSERT_TRUE(watch) << watch.error();
    EXPECT_TRUE((*watch)->watches_its_root());
    c.leave(lib);
    if (c.reported) {
      ASSERT_TRUE(got.wait([](auto& cs) { return has_root_left(cs); }));
    }
    EXPECT_FALSE((*watch)->watches_its_root());
    std::filesystem::create_directories(lib);
    EXPECT_FALSE((*watch)->watches_its_root()) << "another folder at the path is not the one watched";
  }
}

// A folder moved out of the tree takes its watches along: what is written in
// it there is no change of the library, while the folder moved within the
// tree is followed at its new place.
TEST(InotifyWatch, AFolderMovedOutOfTheTreeIsWatchedNoMore) {
  TempDir dir;
  const auto lib = dir / "lib";
  write_text(lib / "out/deep/a.wav", "a");
  write_text(lib / "moved/a.wav", "a");
  write_text(lib / "marker/a.wav", "a");
  Collector got;
  auto watch = inotify_watch_factory().start(lib, 20, [&](FolderChange c) { got.add(std::move(c)); });
  ASSERT_TRUE(watch);
  std::filesystem::rename(lib / "out", dir / "elsewhere");
  std::filesystem::create_directories(lib / "inner");
  std::filesystem::rename(lib / "moved", lib / "inner/moved");
  ASSERT_TRUE(got.wait([](auto& cs) { return has_whole(cs); }));
  std::size_t seen = 0;
  {
    std::lock_guard g(got.m);
    seen = got.changes.size();
  }
  write_text(dir / "elsewhere/deep/b.wav", "b");
  write_text(dir / "elsewhere/c.wav", "c");
  write_text(lib / "inner/moved/b.wav", "b");
  write_text(lib / "marker/b.wav", "b");
  // Written last: by the time its folder is reported, so is what came before.
  auto reported = [&](const char* folder) {
    return got.wait([&](auto& cs) {
      for (std::size_t i = seen; i < cs.size(); ++i) {
        if (cs[i].dirs && cs[i].dirs->count(folder)) return true;
      }
      return false;
    });
  };
  ASSERT_TRUE(reported("marker"));
  EXPECT_TRUE(reported("inner/moved")) << "the folder moved within the tree is followed";
  std::lock_guard g(got.m);
  for (std::size_t i = seen; i < got.changes.size(); ++i) {
    const auto& c = got.changes[i];
    if (!c.dirs) continue;
    EXPECT_FALSE(c.dirs->count("out")) << "a folder moved away reported as the library's";
    EXPECT_FALSE(c.dirs->count("out/deep")) << "a folder moved away reported as the library's";
  }
}

// A watch that no longer stands at the root's path (the folder above it
// moved) is not the library's watch: attaching again replaces it, with a gap
// so that the folder there now is compared in full.
TEST(NotifyEngine, AWatchNoLongerAtItsRootIsReplacedWithAGap) {
  struct Standing final : FolderWatch {
    std::shared_ptr<bool> here;
    bool watches_its_root() const override { return *here; }
  };
  struct FakeFactory final : FolderWatchFactory {
    std::vector<std::shared_ptr<bool>> started;
    Result<std::unique_ptr<FolderWatch>, std::string> start(const std::filesystem::path&, std::uint64_t,
                                                            std::function<void(FolderChange)>) override {
      auto w = std::make_unique<Standing>();
      w->here = started.emplace_back(std::make_shared<bool>(true));
      return std::unique_ptr<FolderWatch>(std::move(w));
    }
  } factory;
  NotifyEngine engine(factory, [](WatcherMessage) {});
  ASSERT_TRUE(engine.attach(7, "u", "/lib"));
  auto again = engine.attach(7, "u", "/lib");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->gap_reason);
  EXPECT_EQ(factory.started.size(), 1u) << "a watch at its root is kept";
  *factory.started[0] = false;
  EXPECT_FALSE(engine.contains(7));
  auto replaced = engine.attach(7, "u", "/lib");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->gap_reason);
  EXPECT_EQ(factory.started.size(), 2u);
  EXPECT_TRUE(engine.contains(7));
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
  factory.cb(FolderChange{std::nullopt, {}, true});
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(std::get<MarkLibraryDirty>(sent[0]).dirs, std::set<std::string>{"a"});
  EXPECT_FALSE(std::get<MarkLibraryDirty>(sent[1]).dirs);
  EXPECT_EQ(std::get<EngineError>(sent[2]).message, "boom");
  EXPECT_EQ(std::get<RootLeft>(sent[3]).library_id, 7u);
  EXPECT_FALSE(engine.attach(8, "u8", "/full"));
  engine.detach(7);
  EXPECT_FALSE(engine.contains(7));
}

}  // namespace
}  // namespace orvane::infra::watch
