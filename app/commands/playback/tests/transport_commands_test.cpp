// The playback commands through the dispatcher: what they send to the engine,
// in which order, and the play generation and play-end bookkeeping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "audio_core/decoder_library.h"
#include "audio_test_support.h"
#include "command_harness.h"
#include "infra_audio/audio_engine.h"
#include "infra_audio/device_watcher.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::playback {
namespace {

using infra::audio::AudioEngine;
using infra::audio::EngineCommand;
using infra::audio::testing::ManualBackend;
using infra::audio::testing::RecordingSink;
namespace command = infra::audio::command;

// The commands against a handle whose channel the test reads.
class Transport : public ::testing::Test {
 protected:
  // The sink is set before any command runs, so it records every event. The engine is registered
  // because the commands find it through the state registry.
  Transport() {
    engine->emitter().set_sink(sink);
    h.registry->manage(engine);
  }
  // Empties the channel, so each call returns only what was sent since the last one. Tests rely on
  // this to check one command at a time.
  std::vector<EngineCommand> sent() {
    std::vector<EngineCommand> out;
    while (auto c = engine->shared().commands.try_receive()) out.push_back(std::move(*c));
    return out;
  }
  std::optional<std::uint64_t> play_end() {
    std::lock_guard lock(engine->shared().play_end_mutex);
    return engine->shared().play_end.play_end;
  }

  std::shared_ptr<ManualBackend> backend = std::make_shared<ManualBackend>();
  // Detached: nothing takes commands from the channel except the tests, so what a command sent
  // stays there to be read.
  std::shared_ptr<AudioEngine> engine = AudioEngine::detached(backend);
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  // Declared after the engine and so destroyed before it: the harness drains its workers while the
  // fixture still holds the engine.
  testing::CommandHarness h;
  orvane::testing::TempDir tmp;
};

TEST_F(Transport, SpeedAndVolumeAreClamped) {
  struct Case {
    const char* name;
    const char* args;
    float want;
  };
  // Speed is held between 0.1 and 8 and volume between 0 and 1. A value out of range is moved to
  // the nearest limit, not refused.
  const Case cases[] = {
      {"set_audio_speed", R"({"speed": 0})", 0.1f},
      {"set_audio_speed", R"({"speed": 20})", 8.0f},
      {"set_audio_speed", R"({"speed": 1.5})", 1.5f},
      {"set_audio_volume", R"({"volume": -1})", 0.0f},
      {"set_audio_volume", R"({"volume": 2})", 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    ASSERT_TRUE(h.call(c.name, c.args).ok);
    auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    if (auto* s = std::get_if<command::SetSpeed>(&got[0])) {
      EXPECT_EQ(s->speed, c.want);
    } else {
      // std::get throws if the command is neither a speed nor a volume change, so a wrong kind
      // fails the test as well.
      EXPECT_EQ(std::get<command::SetVolume>(got[0]).volume, c.want);
    }
  }
}

TEST_F(Transport, LoopAndSeekSendTheirListsInOrder) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    std::vector<std::size_t> want;  // variant indexes
  };
  // Positions in the EngineCommand variant: reordering its alternatives means changing these
  // numbers too.
  const std::size_t kSeek = 3, kSetLoop = 4, kApply = 5;
  // Order counts as much as content: a seek that carries a play end sends the command at index 5
  // before the seek itself. A sequence number without a play end adds no command.
  const Case cases[] = {
      {"loop", "set_audio_loop", R"({"start":1,"end":9,"enabled":true})", {kSetLoop, kApply}},
      {"loop keeping the region", "set_audio_loop",
       R"({"start":1,"end":9,"enabled":true,"keepLoop":true})", {kApply}},
      {"seek without play end", "seek_audio", R"({"fileFrame":5,"playEndSeq":3})", {kSeek}},
      {"seek with play end", "seek_audio", R"({"fileFrame":5,"playEnd":7})", {kApply, kSeek}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h.call(c.command, c.args).ok);
    std::vector<std::size_t> got;
    for (const auto& cmd : sent()) got.push_back(cmd.index());
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(Transport, PlayEndFollowsPageGenerationsAndSequenceNumbers) {
  // Six calls here and one below bring the page generation to 7.
  for (int i = 0; i < 6; ++i) h.call("begin_play_end_epoch");
  ASSERT_EQ(h.call("begin_play_end_epoch").value, 7);
  // The page generation sits above the low 32 bits of a sequence number, so any number of page 7
  // is larger than any of page 6.
  const std::uint64_t page = std::uint64_t{7} << 32;
  struct Case {
    const char* name;
    std::uint64_t seq;
    std::uint64_t end;
    std::optional<std::uint64_t> want;
  };
  // The cases build on each other, so their order matters: a refused play end leaves the value of
  // the last accepted one. The last case has the larger low part, 9 against 5, but belongs to page
  // 6 and is refused all the same.
  const Case cases[] = {
      {"first of the page", page + 1, 100, 100},
      {"the epoch's own value is stale", page, 200, 100},
      {"equal to the latest is stale", page + 1, 300, 100},
      {"larger is taken", page + 5, 400, 400},
      {"earlier page is refused", (std::uint64_t{6} << 32) + 9, 500, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string args = R"({"fileFrame":0,"playEnd":)" + std::to_string(c.end) +
                             R"(,"playEndSeq":)" + std::to_string(c.seq) + "}";
    // A stale sequence number is no error for the caller: the seek succeeds and only the play end
    // is left as it was.
    ASSERT_TRUE(h.call("seek_audio", args.c_str()).ok);
    EXPECT_EQ(play_end(), c.want);
  }
  // A loop request without play end or sequence number clears it.
  ASSERT_TRUE(h.call("set_audio_loop", R"({"start":0,"end":1,"enabled":false})").ok);
  EXPECT_EQ(play_end(), std::nullopt);
}

TEST_F(Transport, PageGenerationWrapsAfterItsLastValue) {
  {
    std::lock_guard lock(engine->shared().play_end_mutex);
    // 1048576 is 2^20, the last generation; the next page gets 1, not 0.
    engine->shared().play_end.page_generation = 1048576;
  }
  EXPECT_EQ(h.call("begin_play_end_epoch").value, 1);
}

// The play's reply, the event and the load command must all carry the same generation, 1 for the
// first play of a fresh engine.
TEST_F(Transport, PlayAnnouncesPreparingAndSendsTheLoad) {
  const auto wav = tmp.path() / "a.wav";
  infra::audio::testing::write_float_wav(wav, 100);
  const std::string args = R"({"path":")" + wav.string() + R"("})";
  const auto reply = h.call("play_file", args.c_str());
  ASSERT_TRUE(reply.ok) << reply.value;
  EXPECT_EQ(reply.value, 1);
  const auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, infra::audio::kPlaybackPreparingName);
  EXPECT_EQ(events[0].payload.dump(),
            R"({"generation":1,"path":")" + wav.string() + R"(","startFrame":0})");
  auto got = sent();
  ASSERT_EQ(got.size(), 1u);
  const auto& load = std::get<command::LoadAndPlay>(got[0]);
  EXPECT_EQ(load.generation, 1u);
  // No start frame was asked for, and the command says so, while the event reports it as 0.
  EXPECT_EQ(load.start_frame, std::nullopt);
  EXPECT_EQ(load.prepared.total_frames, 100u);
  EXPECT_EQ(load.prepared.format_name, "wav");
}

// Plays waiting for a preparing permit hold no command worker: with more of
// them waiting than the dispatcher has workers, a volume change still runs.
TEST_F(Transport, WaitingPlaysLeaveTheWorkersFree) {
  const auto wav = tmp.path() / "a.wav";
  infra::audio::testing::write_float_wav(wav, 100);
  for (int i = 0; i < 3; ++i) engine->shared().preparing.acquire();  // three slow decodes
  std::vector<std::future<testing::Outcome>> plays;
  // Sent with invoke and not with call, which would wait for each reply; none can come before the
  // permits are given back.
  for (int i = 0; i < 6; ++i) {  // the harness has 4 workers
    auto promise = std::make_shared<std::promise<testing::Outcome>>();
    plays.push_back(promise->get_future());
    shell::CommandCall c;
    c.name = "play_file";
    c.args = {{"path", wav.string()}};
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    ASSERT_TRUE(h.dispatcher.invoke(h.app, std::move(c)));
  }
  // If waiting plays held the workers, all 4 would be taken and this call would run into the
  // harness's 10-second deadline.
  EXPECT_TRUE(h.call("set_audio_volume", R"({"volume": 0.5})").ok);
  engine->shared().preparing.release(3);
  // The plays must also finish once permits are free: leaving the workers must not lose them.
  for (auto& play : plays) {
    ASSERT_EQ(play.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(play.get().ok);
  }
}

TEST_F(Transport, UnplayableFilesAreCancelledWithTheParseError) {
  const auto fifo = tmp.path() / "pipe.wav";
  // Opening a pipe for reading blocks until someone writes to it, and nobody does here, so the
  // file type has to be checked before the open.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto junk = tmp.path() / "junk.wav";
  std::ofstream(junk) << "not audio at all";
  const std::string no_decoder = "デコードエラー: " + std::string(audio_core::kDecoderLibraryMissingText) + ": ";
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::string error_start;
    bool decoder_hidden = false;
  };
  const Case cases[] = {
      {"fifo is never opened", fifo, "I/Oエラー: not a regular file"},
      {"missing", tmp.path() / "gone.wav", "I/Oエラー: "},
      {"not audio", junk, ""},
      // Measured from its frames, yet it cannot sound here: refused before it starts.
      {"an MP3 without the decoder library", std::filesystem::path(ORVANE_AUDIO_FIXTURES) / "mp3_cbr_128_gapless.mp3",
       no_decoder, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string args = R"({"path":")" + c.path.string() + R"(","fileFrame":10})";
    // A flag for the whole process: set just for this call and cleared before the first assertion,
    // which could leave the test early and hide the library from later tests.
    audio_core::g_decoder_library_hidden_for_tests = c.decoder_hidden;
    const auto reply = h.call("play_file_from", args.c_str());
    audio_core::g_decoder_library_hidden_for_tests = false;
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.value.get<std::string>().rfind(c.error_start, 0), 0u) << reply.value;
    // The cancelled event must be the last one, so the window does not stay in its preparing
    // state, and no load may have reached the engine.
    EXPECT_EQ(sink->events().back().event, infra::audio::kPlaybackCancelledName);
    EXPECT_TRUE(sent().empty());
  }
}

TEST_F(Transport, StopTakesAGenerationSoPreparationsInFlightEndCancelled) {
  const auto wav = tmp.path() / "a.wav";
  infra::audio::testing::write_float_wav(wav, 100);
  auto& queue = engine->shared().preparing;
  // Takes all the permits, so the play below stops between its announcement and its preparation.
  for (int i = 0; i < 3; ++i) queue.acquire();  // three preparations under way
  const std::string args = R"({"path":")" + wav.string() + R"("})";
  std::thread waiting([&] { EXPECT_EQ(h.call("play_file", args.c_str()).value, 1); });
  // Once the event is out the play has generation 1. Without this wait the stop could come first,
  // and the numbers would be swapped.
  ASSERT_TRUE(sink->wait_count(infra::audio::kPlaybackPreparingName, 1));
  ASSERT_TRUE(h.call("stop_audio").ok);
  queue.release();  // the waiting play gets its permit, finds itself stale
  waiting.join();
  // The test took three permits and gives back three: one above for the waiting play, two here.
  for (int i = 0; i < 2; ++i) queue.release();
  std::vector<std::uint64_t> cancelled;
  for (const auto& e : sink->events()) {
    if (e.event == infra::audio::kPlaybackCancelledName) cancelled.push_back(e.payload["generation"]);
  }
  // The stop takes generation 2 and is announced at once; the play with generation 1 is cancelled
  // only when it gets its permit and sees that it is stale.
  EXPECT_EQ(cancelled, (std::vector<std::uint64_t>{2, 1}));
  auto got = sent();
  // Just the stop: the stale play sends no load, which would otherwise start sound after the stop.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<command::Stop>(got[0]));
}

TEST_F(Transport, StateRequestFailsRatherThanWaitForABusyOrGoneEngine) {
  // Nobody serves the channel of a detached engine, so the request ends by its own time limit.
  auto busy = h.call("get_playback_state");
  EXPECT_FALSE(busy.ok);
  EXPECT_EQ(busy.value, "再生状態の取得に失敗: timed out waiting on receive operation");

  sent();  // the unanswered request of the first call
  // An engine that takes the next request and drops it without answering.
  std::thread dropper([&] {
    // The time limit lets the join below return even if no request ever arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      // Returning destroys the received command and with it the sending end of its answer. The
      // waiting side then sees a disconnect and not a timeout, hence the different text.
      if (auto c = engine->shared().commands.receive_for(std::chrono::milliseconds(10))) return;
    }
  });
  auto dropped = h.call("get_playback_state");
  dropper.join();
  EXPECT_EQ(dropped.value, "再生状態の取得に失敗: channel is empty and disconnected");
}

TEST_F(Transport, WithTheEngineGoneSendsFailAndTheDeviceChoiceStays) {
  // Goes through while the channel is open, which makes Headphones the stored choice that the
  // failed one below must not replace.
  ASSERT_TRUE(h.call("set_audio_device", R"({"deviceId":"Headphones"})").ok);
  engine->shared().commands.close();
  for (const char* name : {"stop_audio", "pause_audio", "get_playback_state"}) {
    SCOPED_TRACE(name);
    const auto reply = h.call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, "audio command channel closed: sending on a disconnected channel");
  }
  // Without a device id the command asks for the default device. The send fails, so the stored
  // choice stays.
  EXPECT_FALSE(h.call("set_audio_device", "{}").ok);
  EXPECT_EQ(engine->shared().selected_device, "Headphones");
  // Starting a page generation sends nothing to the engine, so it works with the channel closed.
  EXPECT_TRUE(h.call("begin_play_end_epoch").ok);
}

// Two device choices made at once: whichever the engine gets last is the one
// stored, so the device watcher never restores a choice the engine dropped.
TEST_F(Transport, DeviceChoicesFromTwoThreadsLeaveTheEnginesChoiceStored) {
  constexpr int kRounds = 3000;
  // Each chooser adds to ready twice a round, before and after its call, so the two add 4 a round.
  // In round 0 the main thread waits for 2 and then 4, in round 1 for 6 and then 8. go releases
  // the calls of a round, and checked holds both choosers back until the result is compared.
  std::atomic<int> ready{0};
  std::atomic<int> go{-1};
  std::atomic<int> checked{-1};
  auto chooser = [&](const char* args) {
    for (int r = 0; r < kRounds; ++r) {
      ready.fetch_add(1);
      while (go.load() < r) std::this_thread::yield();
      EXPECT_TRUE(h.call("set_audio_device", args).ok);
      ready.fetch_add(1);
      while (checked.load() < r) std::this_thread::yield();
    }
  };
  std::thread a(chooser, R"({"deviceId":"Speakers"})");
  std::thread b(chooser, R"({"deviceId":"Headphones"})");
  int mismatches = 0;
  for (int r = 0; r < kRounds; ++r) {
    while (ready.load() < 4 * r + 2) std::this_thread::yield();
    go.store(r);  // both choose now
    while (ready.load() < 4 * r + 4) std::this_thread::yield();
    std::optional<std::string> last;
    // The channel keeps the order of sending, so the last command drained is the device the engine
    // would end up with.
    for (auto& c : sent()) last = std::get<command::SetDevice>(c).device_id;
    std::optional<std::string> stored;
    {
      std::lock_guard lock(engine->shared().device_mutex);
      stored = engine->shared().selected_device;
    }
    if (last != stored) ++mismatches;
    // Set only after the comparison; earlier, the next round's choices could mix with this one's.
    checked.store(r);
  }
  a.join();
  b.join();
  EXPECT_EQ(mismatches, 0);
}

// Something that touches the device choice steps in on another thread while
// a choice is between its send and its store. The choice holds the device lock
// there, so the other waits; were it free, the other would run to its end
// first, leaving the engine with one choice and the store with another.
TEST_F(Transport, WhatStepsInBetweenAChoicesSendAndStoreWaitsForTheStore) {
  struct Case {
    const char* name;
    std::function<void()> step_in;
  };
  // Both ways in which the device choice is touched from outside the running command: another
  // command, and an event from the device watcher.
  const Case cases[] = {
      {"a second choice",
       [this] { EXPECT_TRUE(h.call("set_audio_device", R"({"deviceId":"Speakers"})").ok); }},
      {"the default output changing",
       [this] {
         infra::audio::on_device_event(engine->shared(),
                                       {infra::audio::DeviceEvent::Kind::DefaultChanged, "sink9"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& shared = engine->shared();
    shared.selected_device.reset();  // following the default
    std::future<void> other;
    std::atomic<bool> stepped_in{false};
    // Runs inside the command, after the send and before the store.
    shared.device_choice_sent = [&] {
      // The second choice goes through the same command and so reaches this hook too; only the
      // first pass may start another thread.
      if (stepped_in.exchange(true)) return;
      other = std::async(std::launch::async, c.step_in);
      // Tried from another thread because calling try_lock on a std::mutex that the calling thread
      // already owns is undefined.
      const bool lock_held = std::async(std::launch::async, [&] {
                               std::unique_lock lock(shared.device_mutex, std::try_to_lock);
                               return !lock.owns_lock();
                             }).get();
      EXPECT_TRUE(lock_held) << "the choice is stored without the device lock";
      // Waits only when the lock is free, which forces the bad order to happen every time and not
      // by chance. With the lock held, waiting here would be a deadlock: the other needs the lock
      // that this command keeps until it returns.
      if (!lock_held) other.wait();
    };
    ASSERT_TRUE(h.call("set_audio_device", R"({"deviceId":"Headphones"})").ok);
    ASSERT_TRUE(other.valid());
    // The other may still call the hook, so it has to finish before the hook is cleared.
    other.get();
    // The hook refers to locals of this round and must not outlive them.
    shared.device_choice_sent = nullptr;
    std::optional<std::string> last;
    for (auto& command : sent()) last = std::get<command::SetDevice>(command).device_id;
    std::lock_guard lock(shared.device_mutex);
    EXPECT_EQ(last, shared.selected_device) << "the engine's last choice is the stored one";
  }
}

TEST_F(Transport, DeviceListMarksTheDefaultByName) {
  // A second device named Speakers. Devices are listed with their name as id, so both entries of
  // that name are marked as the default and cannot be told apart.
  backend->devices.push_back({"Speakers", "sink9", 48000, 2, 256});
  const auto reply = h.call("list_audio_devices");
  ASSERT_TRUE(reply.ok);
  EXPECT_EQ(reply.value.dump(),
            R"([{"id":"Speakers","name":"Speakers","isDefault":true},)"
            R"({"id":"Headphones","name":"Headphones","isDefault":false},)"
            R"({"id":"Speakers","name":"Speakers","isDefault":true}])");
  backend->devices.clear();
  // No devices gives an empty array, not null, so the caller can loop over the reply either way.
  EXPECT_EQ(h.call("list_audio_devices").value, json::Json::array());
}

// The commands and a running engine together.
TEST(TransportWithEngine, QuickSecondPlaySupersedesTheFirst) {
  orvane::testing::TempDir tmp;
  const auto wav = tmp.path() / "a.wav";
  infra::audio::testing::write_float_wav(wav, 48000);
  auto backend = std::make_shared<ManualBackend>();
  auto sink = std::make_shared<RecordingSink>();
  auto emitter = std::make_shared<infra::audio::AudioEmitter>();
  emitter->set_sink(sink);
  // Started, not detached: a running engine takes the commands here, so the test looks at events
  // and state and not at the channel.
  auto engine = AudioEngine::start(backend, emitter);
  testing::CommandHarness h;
  h.registry->manage(engine);
  const std::string args = R"({"path":")" + wav.string() + R"(","fileFrame":0})";
  // Both requests are accepted before either is prepared.
  auto& queue = engine->shared().preparing;
  for (int i = 0; i < 3; ++i) queue.acquire();
  // Which thread gets generation 1 is open, and it does not matter, as both send the same request.
  std::thread first([&] { h.call("play_file_from", args.c_str()); });
  std::thread second([&] { h.call("play_file_from", args.c_str()); });
  // Two preparing events mean both generations are taken. Releasing the permits sooner could let
  // one play through before the other was even asked for.
  ASSERT_TRUE(sink->wait_count(infra::audio::kPlaybackPreparingName, 2));
  for (int i = 0; i < 3; ++i) queue.release();
  first.join();
  second.join();
  ASSERT_TRUE(sink->wait_count(infra::audio::kPlaybackCancelledName, 1));
  // Cancelling and starting come from different threads in no fixed order, so each is waited for
  // by itself before the state is read.
  ASSERT_TRUE(sink->wait_count("Started", 1));
  const auto state = h.call("get_playback_state");
  ASSERT_TRUE(state.ok) << state.value;
  EXPECT_EQ(state.value["confirmedGeneration"], 2);
  EXPECT_TRUE(state.value["playing"].get<bool>());
  for (const auto& e : sink->events()) {
    if (e.event == infra::audio::kPlaybackCancelledName) {
      // Any cancelled event must belong to the earlier play, whichever of the two was prepared
      // first.
      EXPECT_EQ(e.payload["generation"], 1);
    }
  }
}

}  // namespace
}  // namespace orvane::commands::playback
