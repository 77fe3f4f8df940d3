// The layout file: reads, atomic queued writes, unreadable documents kept
// aside, and the first-launch decision over the same file.
#include "commands_settings/layout_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/layout_file.h"
#include "settings_harness.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;
using orvane::testing::read_text;
using orvane::testing::TempDir;
using orvane::testing::write_text;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Spins until `done` holds; false when it did not within ten seconds.
template <typename F>
bool wait_until(F done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

struct LayoutFixture {
  TempDir tmp;
  fs::path file = tmp / "config.json";
  LayoutStore store{[this]() -> Result<fs::path, std::string> { return file; }};
};

TEST(LayoutStore, LoadsWhatIsThereAndNothingWhenAbsent) {
  LayoutFixture f;
  auto absent = f.store.load();
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(*absent, std::nullopt);

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"layout document", R"({"__schema_version":39,"locale":"ja","libraryTreeFilterText":"雨"})"},
      {"json with a line end", "{\"leftW\":280}\n"},
      // What the front-end cannot restore it refuses itself; the file is the user's.
      {"cut short by a crash", R"({"__schema_version":39,"leftW":2)"},
      {"not JSON at all", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(f.file, c.bytes);
    auto loaded = f.store.load();
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(**loaded, c.bytes);
  }
}

TEST(LayoutStore, AFolderNamedLikeTheFileIsAReadError) {
  LayoutFixture f;
  fs::create_directory(f.file);
  auto loaded = f.store.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "config.json 読込失敗: Is a directory");
  EXPECT_TRUE(fs::is_directory(f.file)) << "left where it is";
}

// Bytes that are not text are refused, and kept aside so that no later save
// replaces the only copy of what the user had.
TEST(LayoutStore, KeepsADocumentThatIsNotTextAside) {
  LayoutFixture f;
  const std::string bytes("{\"dir\":\"\xff\xfe\"}");
  write_text(f.file, bytes);
  auto loaded = f.store.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "config.json 読込失敗: stream did not contain valid UTF-8");
  auto names = names_in(f.tmp.path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("config.json.corrupt-")) << names[0];
  EXPECT_EQ(read_text(f.tmp / names[0]), bytes);

  ASSERT_TRUE(f.store.save(R"({"__schema_version":39})"));
  EXPECT_EQ(read_text(f.file), R"({"__schema_version":39})");
  EXPECT_EQ(read_text(f.tmp / names[0]), bytes) << "the kept copy survives the next save";
}

TEST(LayoutStore, SavesReplaceTheWholeFileAndLeaveNoTemporaryFiles) {
  LayoutFixture f;
  write_text(f.file, std::string(4096, 'x'));
  for (std::string payload : {std::string("{\"a\":1}"), std::string("not json, stored as sent"),
                              std::string("{\"dir\":\"/音/雨\"}")}) {
    ASSERT_TRUE(f.store.save(payload));
    EXPECT_EQ(read_text(f.file), payload);
  }
  EXPECT_EQ(names_in(f.tmp.path()), std::vector<std::string>{"config.json"});
}

TEST(LayoutStore, AFailedSaveReportsTheStepAndLeavesTheOldDocument) {
  LayoutFixture f;
  f.file = f.tmp / "gone" / "config.json";
  auto missing_folder = f.store.save("{}");
  ASSERT_FALSE(missing_folder);
  EXPECT_TRUE(missing_folder.error().starts_with("config.json 書込失敗: ")) << missing_folder.error();

  f.file = f.tmp / "config.json";
  fs::create_directory(f.file);  // a rename cannot replace a folder
  EXPECT_FALSE(f.store.save("{}"));
  EXPECT_TRUE(fs::is_directory(f.file));

  LayoutStore unresolved([]() -> Result<fs::path, std::string> {
    return unexpected(std::string("the local data folder cannot be determined"));
  });
  EXPECT_EQ(unresolved.save("{}").error(), "the local data folder cannot be determined");
  EXPECT_EQ(unresolved.load().error(), "the local data folder cannot be determined");
}

TEST(LayoutStore, QueuedSavesNeverInterleaveAndStopWritesWhatIsQueued) {
  LayoutFixture f;
  auto writer = f.store.start_writer();
  ASSERT_TRUE(writer) << writer.error().message;
  constexpr int kThreads = 4, kSaves = 25;
  std::vector<std::thread> savers;
  for (int t = 0; t < kThreads; ++t) {
    savers.emplace_back([&f, t] {
      for (int i = 0; i < kSaves; ++i) {
        std::string payload = "{\"saver\":" + std::to_string(t) + ",\"n\":" + std::to_string(i) +
                              ",\"pad\":\"" + std::string(20000, char('a' + t)) + "\"}";
        EXPECT_TRUE(f.store.save(payload));
        // Once a save has answered, its document (or a newer one) is on disk whole.
        auto on_disk = read_text(f.file);
        EXPECT_TRUE(nlohmann::json::accept(on_disk)) << "torn document";
      }
    });
  }
  for (auto& s : savers) s.join();
  std::string last = "{\"saver\":9,\"pad\":\"" + std::string(100, 'z') + "\"}";
  EXPECT_TRUE(f.store.save(last));
  f.store.stop();
  writer->join();
  EXPECT_EQ(read_text(f.file), last);
  ASSERT_TRUE(f.store.save("{\"after\":\"stop\"}")) << "later saves write directly";
  EXPECT_EQ(read_text(f.file), "{\"after\":\"stop\"}");
  EXPECT_EQ(names_in(f.tmp.path()), std::vector<std::string>{"config.json"});
}

// The program stops the writer when its windows have closed; what the page
// saved last is still written, and an older queued save never replaces it.
TEST(LayoutStore, StoppingTheWriterWritesTheNewestQueuedDocument) {
  TempDir tmp;
  fs::path file = tmp / "config.json";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> resolves{0};
  LayoutStore store([&]() -> Result<fs::path, std::string> {
    // Holds the first write; bounded, so a failed check cannot hang the test.
    if (resolves++ == 0) released.wait_for(std::chrono::seconds(10));
    return file;
  });
  auto writer = store.start_writer();
  ASSERT_TRUE(writer);
  auto first = std::async(std::launch::async, [&] { return store.save("{\"n\":1}"); });
  EXPECT_TRUE(wait_until([&] { return resolves.load() > 0; }));
  auto second = std::async(std::launch::async, [&] { return store.save("{\"n\":2}"); });
  auto third = std::async(std::launch::async, [&] { return store.save("{\"n\":3}"); });
  EXPECT_TRUE(wait_until([&] { return store.saves_asked_for_tests() >= 3; }));
  store.stop();
  // Asked for after the queue closed: written directly, and the newest of all,
  // so no queued save may overwrite it whichever order the writes take.
  auto fourth = std::async(std::launch::async, [&] { return store.save("{\"n\":4}"); });
  EXPECT_TRUE(wait_until([&] { return store.saves_asked_for_tests() >= 4; }));
  release.set_value();
  for (auto* f : {&first, &second, &third, &fourth}) {
    ASSERT_EQ(f->wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(f->get());
  }
  writer->join();
  EXPECT_EQ(read_text(file), "{\"n\":4}");
  EXPECT_LE(resolves.load(), 4);
}

// Saves that queue up behind a slow write are written as one batch: the file
// then holds the newest of them, never an older one of the batch.
TEST(LayoutStore, AQueuedBatchLeavesItsNewestDocumentOnDisk) {
  TempDir tmp;
  fs::path file = tmp / "config.json";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> resolves{0};
  LayoutStore store([&]() -> Result<fs::path, std::string> {
    // Holds the first write; bounded, so a failed check cannot hang the test.
    if (resolves++ == 0) released.wait_for(std::chrono::seconds(10));
    return file;
  });
  auto writer = store.start_writer();
  ASSERT_TRUE(writer);
  auto first = std::async(std::launch::async, [&] { return store.save("{\"n\":1}"); });
  EXPECT_TRUE(wait_until([&] { return resolves.load() > 0; }));
  std::vector<std::future<Result<void, std::string>>> queued;
  for (int n = 2; n <= 4; ++n) {
    queued.push_back(std::async(std::launch::async, [&store, n] { return store.save("{\"n\":" + std::to_string(n) + "}"); }));
    EXPECT_TRUE(wait_until([&] { return store.saves_asked_for_tests() >= static_cast<std::uint64_t>(n); }));
  }
  release.set_value();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(first.get());
  for (auto& q : queued) {
    ASSERT_EQ(q.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(q.get());
  }
  EXPECT_EQ(read_text(file), "{\"n\":4}");
  store.stop();
  writer->join();
}

TEST(FirstLaunch, DecidedByTheLayoutFileOfTheLocalDataFolder) {
  TempDir tmp;
  testing::DataFolderOverride data(tmp.path());
  auto file = platform::layout_file_in_effect();
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, tmp / "config.json");
  EXPECT_TRUE(platform::first_launch_now()) << "no config.json";
  write_text(tmp / "config.json", "");
  EXPECT_FALSE(platform::first_launch_now()) << "an empty file counts";
  fs::remove(tmp / "config.json");
  fs::create_directory(tmp / "config.json");
  EXPECT_FALSE(platform::first_launch_now()) << "so does a folder of that name";
}

}  // namespace
}  // namespace orvane::commands::settings
