// The scratch analysis over real WAV copies in a temporary folder and a host
// that records what it was given: order, waveform-only cycles without a model,
// embeddings with a tiny model, stored embeddings put back into the index,
// and items that vanish, fail or are cut off by the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <shared_mutex>
#include <thread>

#include "domain_similarity/scratch_analysis.h"
#include "domain_similarity/seed_search.h"
#include "fixture.h"
#include "test_support/deadline.h"
#include "test_support/eventually.h"
#include "test_support/log_capture.h"
#include "test_support/flac_bytes.h"
#include "test_support/temp_dir.h"


namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;

void put_le(std::ofstream& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// 16-bit mono PCM at 8 kHz: a 440 Hz tone of `frames` frames.
void write_wav(const fs::path& path, std::uint32_t frames) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  put_le(out, 36 + frames * 2, 4);
  out.write("WAVEfmt ", 8);
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, 8000, 4);
  put_le(out, 16000, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out.write("data", 4);
  put_le(out, frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i)
    put_le(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.345))), 2);
}

struct Item {
  fs::path path;
  std::uint64_t size = 0;
  bool waveform = false;
  std::optional<std::vector<std::byte>> embedding;
  bool failed = false;
  std::optional<bool> complete;  // the last format update
  std::optional<double> decoded_seconds;  // what the last format update was told
};

class RecordingHost final : public ScratchAnalysisHost {
 public:
  bool exiting() override { return exit_after_stores >= 0 && stores_seen >= exit_after_stores; }
  Result<std::vector<StoredScratchEmbedding>, std::string> stored_embeddings() override {
    std::vector<StoredScratchEmbedding> out;
    for (auto& [id, item] : items)
      if (item.embedding) out.push_back({id, *item.embedding});
    return out;
  }
  Result<std::vector<ScratchJobRow>, std::string> unanalysed_items() override {
    std::vector<ScratchJobRow> out;
    for (auto& [id, item] : items)
      if (!item.failed) out.push_back({id, item.path, item.path.filename().string(), item.size, item.waveform, item.embedding.has_value()});
    return out;
  }
  std::uint64_t deletion_generation() override {
    if (delete_on_generation_read && *delete_on_generation_read == generation_reads++) {
      items.erase(delete_id);
      ++generation;
    }
    return generation;
  }
  Result<bool, std::string> item_exists(std::uint32_t id) override { return items.count(id) > 0; }
  Result<bool, std::string> embedding_exists(std::uint32_t id) override {
    return items.count(id) && items[id].embedding.has_value();
  }
  Result<void, std::string> store_waveform(std::uint32_t id, std::span<const std::byte>,
                                           std::optional<std::span<const std::byte>>) override {
    if (refuse_stores) return unexpected(*refuse_stores);
    order.push_back(id);
    items[id].waveform = true;
    ++stores_seen;
    return {};
  }
  Result<void, std::string> store_embedding(std::uint32_t id, std::span<const std::byte> value) override {
    items[id].embedding = std::vector<std::byte>(value.begin(), value.end());
    return {};
  }
  Result<void, std::string> update_format(std::uint32_t id, bool complete,
                                          std::optional<double> decoded_seconds) override {
    items[id].complete = complete;
    items[id].decoded_seconds = decoded_seconds;
    return {};
  }
  Result<void, std::string> mark_failed(std::uint32_t id, std::int64_t) override {
    items[id].failed = true;
    return {};
  }
  Result<std::uint32_t, std::string> count_failed() override {
    std::uint32_t n = 0;
    for (auto& [id, item] : items) n += item.failed ? 1 : 0;
    return n;
  }
  void progress(const RunProgress& p) override { events.push_back(p); }
  void notify_changed() override { ++notifications; }
  std::optional<fs::path> audio_model_path() override { return model; }
  bool data_disk_has_room() override {
    ++room_asked;
    return room.load();
  }

  std::map<std::uint32_t, Item> items;
  std::vector<std::uint32_t> order;
  std::vector<RunProgress> events;
  int notifications = 0;
  std::optional<fs::path> model;
  std::uint64_t generation = 0;
  std::optional<int> delete_on_generation_read;
  int generation_reads = 0;
  std::uint32_t delete_id = 0;
  int exit_after_stores = -1;
  int stores_seen = 0;
  std::optional<std::string> refuse_stores;  // the store's words while it takes nothing
  std::atomic<bool> room{true};  // on the data disk
  std::atomic<int> room_asked{0};
};

class ScratchAnalysis : public ::testing::Test {
 protected:
  void add(std::uint32_t id, std::uint32_t frames) {
    fs::path path = tmp.path() / "files" / std::to_string(id) / "copy.wav";
    write_wav(path, frames);
    host.items[id] = Item{path, fs::file_size(path), false, std::nullopt, false, std::nullopt, std::nullopt};
  }
  void with_tiny_model() {
    const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " +
                                (tmp.path() / "models").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    host.model = tmp.path() / "models" / infra::models::kAudioModelFile;
  }
  bool indexed(std::uint32_t id) {
    std::shared_lock lock(state.index_lock());
    return state.index().indexed_embedding(0, id).has_value();
  }

  orvane::testing::TempDir tmp;
  RecordingHost host;
  SimilarityState state{tmp.path() / "similarity"};
  ScratchSessionSlot slot;
};

TEST_F(ScratchAnalysis, SmallestFirstAndWithoutAModelWaveformsOnly) {
  add(3, 2500);
  add(9, 50);
  add(4, 50);
  analyze_scratch_items(host, state, slot);
  EXPECT_EQ(host.order, (std::vector<std::uint32_t>{4, 9, 3}));
  for (auto& [id, item] : host.items) {
    EXPECT_TRUE(item.waveform) << id;
    EXPECT_FALSE(item.failed) << id << ": a missing model is not a failure";
    EXPECT_EQ(item.complete, false) << id;
  }
  ASSERT_GE(host.events.size(), 2u);
  EXPECT_TRUE(host.events.front().active);
  EXPECT_EQ(host.events.back().done, 3u);
  EXPECT_FALSE(host.events.back().active);

  // Now only embeddings are missing, and there is still no model: nothing to do.
  host.order.clear();
  host.events.clear();
  analyze_scratch_items(host, state, slot);
  EXPECT_TRUE(host.order.empty());
  EXPECT_TRUE(host.events.empty()) << "no start, progress or end without work";
}

TEST_F(ScratchAnalysis, WithAModelEmbeddingsAreStoredStagedAndPutBackAfterAReload) {
  with_tiny_model();
  add(1, 16000);
  analyze_scratch_items(host, state, slot);
  ASSERT_TRUE(host.items[1].embedding);
  EXPECT_EQ(host.items[1].embedding->size(), 2048u);
  EXPECT_EQ(host.items[1].complete, true);
  EXPECT_TRUE(indexed(1));
  EXPECT_EQ(slot.size(), 1u) << "the session stays with the thread";

  // A reloaded index lost the scratch rows; a damaged stored value stays out.
  SimilarityState reloaded{tmp.path() / "similarity"};
  host.items[2] = Item{tmp.path() / "two.wav", 10, true, std::vector<std::byte>(2047), false, std::nullopt, std::nullopt};
  analyze_scratch_items(host, reloaded, slot);
  std::shared_lock lock(reloaded.index_lock());
  EXPECT_TRUE(reloaded.index().indexed_embedding(0, 1).has_value());
  EXPECT_FALSE(reloaded.index().indexed_embedding(0, 2).has_value());
}

// A scratch area without the store behind it: an item is there, and its
// embedding only once the analysis has staged it in the index.
class IndexOnlySeeds final : public ScratchSeeds {
 public:
  Result<std::optional<std::vector<std::byte>>, std::string> stored_embedding(std::uint32_t) override {
    return std::optional<std::vector<std::byte>>();
  }
  Result<bool, std::string> item_exists(std::uint32_t) override { return true; }
};

// Started without the model, the thread makes the waveform only; a model put
// in place afterwards is taken up when a similar search seeded from the item
// meets it still without its embedding. Only imports wake the thread
// otherwise, and none comes: without that wake the item would wait for good.
TEST_F(ScratchAnalysis, AModelPutInPlaceWhileRunningIsTakenUpAtTheNextSimilarSearch) {
  add(1, 8000);
  const fs::path models = tmp.path() / "models";
  host.model = models / infra::models::kAudioModelFile;  // not there yet
  auto db = infra::database::testing::open_test_db(tmp.path() / "db");
  ScratchAnalysisSignal signal;
  IndexOnlySeeds seeds;
  std::thread analysis([&] { scratch_analysis_loop(host, db, state, signal); });
  signal.wake();  // as an import does
  orvane::testing::require_eventually([&] { return state.scratch_analysis().waiting() && !signal.pending(); },
                                      "the first cycle leaves the embedding for want of the model");
  EXPECT_EQ(seed_embedding(db, state, &seeds, 0, 1).error(), kSeedNotReady);

  // Made elsewhere and moved in whole, as a finished copy is put in place.
  const fs::path made = tmp.path() / "made";
  const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " + made.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::create_directories(models);
  fs::rename(made / infra::models::kAudioModelFile, *host.model);
  orvane::testing::require_eventually([&] { return seed_embedding(db, state, &seeds, 0, 1).has_value(); },
                                      "the scratch seed is analyzed once the model is there", std::chrono::seconds(30));
  EXPECT_FALSE(state.scratch_analysis().waiting());
  signal.close();
  analysis.join();
  EXPECT_TRUE(host.items[1].embedding.has_value());
}

TEST_F(ScratchAnalysis, FailuresAreMarkedAndADeletedItemLeavesNothing) {
  add(1, 400);
  add(2, 0);  // no samples
  host.items[3] = Item{tmp.path() / "files" / "3" / "gone.wav", 10, false, std::nullopt, false, std::nullopt, std::nullopt};
  add(4, 800);
  // Reads: one as each item starts, one more after each decode. Item 4, the
  // largest and last, is deleted between its start and the check after its decode.
  host.delete_on_generation_read = 5;
  host.delete_id = 4;
  analyze_scratch_items(host, state, slot);
  EXPECT_TRUE(host.items[2].failed) << "a file of 0 frames";
  EXPECT_TRUE(host.items[3].failed) << "a copy gone from disk";
  EXPECT_FALSE(host.items[1].failed);
  EXPECT_EQ(host.items.count(4), 0u);
  EXPECT_EQ(std::count(host.order.begin(), host.order.end(), 4u), 0) << "no waveform of a deleted item";
  EXPECT_EQ(host.events.back().done, 4u) << "a discarded item still counts as done";
  EXPECT_EQ(host.events.back().failed, 2u);
}

// A store that takes nothing (a full data disk) is not the files' fault: they
// are not marked failed, the records say why, and the next cycle stores them.
// The cycle stops at the first item refused (the others would be read for
// nothing) and says so in one line; its retry adds no line of its start.
TEST_F(ScratchAnalysis, ResultsTheStoreWillNotTakeAreToldAndTakenUpAgain) {
  add(1, 400);
  add(2, 800);
  host.refuse_stores = "database or disk is full";
  for (const bool retrying : {false, true}) {
    SCOPED_TRACE(retrying ? "the retry" : "the first cycle");
    orvane::testing::LogCapture log("info");
    EXPECT_EQ(analyze_scratch_items(host, state, slot, retrying), 2u);
    EXPECT_FALSE(host.items[2].complete.has_value() || host.items[2].waveform) << "the second item not read";
    EXPECT_EQ(log.count("解析結果を保存できなかったスクラッチがあります"), 1u) << log.text();
    EXPECT_EQ(log.count("スクラッチの解析を開始"), retrying ? 0u : 1u) << log.text();
    EXPECT_EQ(log.count("スクラッチの波形保存に失敗"), 0u) << "said once for the cycle: " << log.text();
  }
  EXPECT_FALSE(host.items[1].failed || host.items[2].failed);
  ASSERT_FALSE(host.events.empty());
  EXPECT_FALSE(host.events.back().active);
  EXPECT_EQ(host.events.back().failed, 0u);
  EXPECT_EQ(host.events.back().unstored, 2u);
  EXPECT_EQ(host.events.back().store_error, std::optional<std::string>("database or disk is full"));
  host.refuse_stores.reset();  // room again
  EXPECT_EQ(analyze_scratch_items(host, state, slot), 0u);
  EXPECT_TRUE(host.items[1].waveform && host.items[2].waveform);
  EXPECT_EQ(host.events.back().unstored, 0u);
}

// The data disk has no room: the lamp says the disk is full at once, before
// any item is decoded; each retry while it still has none does no work and
// logs one line; once there is room the items are stored by themselves.
TEST_F(ScratchAnalysis, WithNoRoomOnTheDataDiskNothingIsDecodedAndEachRetryLogsOneLine) {
  add(1, 400);
  add(2, 800);
  host.room = false;
  auto db = infra::database::testing::open_test_db(tmp.path() / "db");
  {
    orvane::testing::LogCapture log("info");
    ScratchAnalysisSignal signal;
    std::thread analysis([&] { scratch_analysis_loop(host, db, state, signal, std::chrono::milliseconds(20)); });
    signal.wake();  // as an import does
    // The first look and four retries.
    const bool retried = orvane::testing::eventually([&] { return host.room_asked.load() >= 5; });
    signal.close();
    analysis.join();
    EXPECT_TRUE(retried);
    for (const auto& [id, item] : host.items) {
      EXPECT_FALSE(item.complete.has_value() || item.waveform || item.failed) << "item " << id << " was decoded";
    }
    ASSERT_FALSE(host.events.empty());
    for (const RunProgress& e : host.events) {
      EXPECT_FALSE(e.active) << "no run started";
      EXPECT_EQ(e.done, 0u);
    }
    EXPECT_EQ(host.events.back().unstored, 2u) << "the lamp says the disk is full at once";
    EXPECT_EQ(host.events.back().store_error, std::optional<std::string>("sqlite error: database or disk is full"));
    EXPECT_EQ(log.count("スクラッチの解析を開始"), 0u) << "nothing decoded: " << log.text();
    EXPECT_EQ(log.count("ディスクに空きがないためスクラッチの解析を見送ります"), 1u) << "the first look, once: " << log.text();
    const std::size_t retries = log.count("まだ空きがないため、スクラッチの解析の再試行を見送ります");
    EXPECT_GE(retries, 3u) << log.text();
    // After the first look (the thread's start without the model, the index
    // loaded, the full disk said): one line a retry.
    const std::string& text = log.text();
    const std::size_t first_look = text.find('\n', text.find("スクラッチの解析を見送ります"));
    ASSERT_NE(first_look, std::string::npos) << text;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(first_look) + 1, text.end(), '\n')),
              retries)
        << text;
  }
  host.room = true;
  const int asked = host.room_asked.load();
  ScratchAnalysisSignal signal;
  std::thread analysis([&] { scratch_analysis_loop(host, db, state, signal, std::chrono::milliseconds(20)); });
  signal.wake();
  // The cycle that looks again stores before the loop reads the close.
  const bool analysed = orvane::testing::eventually([&] { return host.room_asked.load() > asked; });
  signal.close();
  analysis.join();
  EXPECT_TRUE(analysed);
  EXPECT_TRUE(host.items[1].waveform && host.items[2].waveform);
  EXPECT_EQ(host.events.back().unstored, 0u);
}

TEST_F(ScratchAnalysis, TheExitEndsTheLoopAndStillSendsTheEnd) {
  add(1, 100);
  add(2, 200);
  add(3, 300);
  host.exit_after_stores = 1;
  analyze_scratch_items(host, state, slot);
  EXPECT_EQ(host.order, (std::vector<std::uint32_t>{1}));
  ASSERT_FALSE(host.events.empty());
  EXPECT_FALSE(host.events.back().active);
  EXPECT_EQ(host.events.back().done, 1u);
}

TEST_F(ScratchAnalysis, TheLengthStoredIsTheLengthThatDecodes) {
  // 8,820 frames of noise, then 3 s of silence, the header counting the noise.
  const fs::path path = tmp.path() / "files" / "5" / "copy.flac";
  fs::create_directories(path.parent_path());
  orvane::testing::write_text(
      path, orvane::testing::with_flac_total(
                orvane::testing::read_text(fs::path(ORVANE_AUDIO_FIXTURES) / "flac_burst_then_silence.flac"), 8820));
  host.items[5] = Item{path, fs::file_size(path), false, std::nullopt, false, std::nullopt, std::nullopt};
  analyze_scratch_items(host, state, slot);
  ASSERT_TRUE(host.items[5].waveform);
  ASSERT_TRUE(host.items[5].decoded_seconds);
  EXPECT_NEAR(*host.items[5].decoded_seconds, (8820 + 3 * 44100) / 44100.0, 1e-9);
}

TEST(ScratchEmbeddingBytes, LittleEndianFloatsInOrder) {
  const float values[] = {1.0f, -2.5f};
  auto bytes = embedding_to_bytes(values);
  ASSERT_EQ(bytes.size(), 8u);
  const unsigned char expected[] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 8), 0);
}

}  // namespace
}  // namespace orvane::domain::similarity
