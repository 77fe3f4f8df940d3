// The engine thread with a hand-driven output: command order, play
// generations, loops heard sample by sample, device switches.
#include "infra_audio/audio_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio_core/decoder_library.h"
#include "audio_test_support.h"
#include "infra_audio/device_watcher.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::audio {
namespace {

using testing::frame_value;
using testing::kDeadline;
using testing::ManualBackend;
using testing::RecordingSink;

// Runs the real engine thread against an output that moves only when a test calls render, and
// judges it by three things: the recorded events, the state it reports and the samples that come
// out. A test sends commands, waits for an event or a state reply, then renders buffers by hand,
// so sound advances at the test's pace and not in real time. The ramp file gives each frame its
// own value, which lets a test name the exact frame it heard. Its 4800 frames are 0.1 s at 48 kHz,
// the rate of the default device.
constexpr std::uint32_t kFileFrames = 4800;

// Builds a fresh engine, backend, sink and ramp file for each test, so event counts and
// generations start anew. Members are declared in dependency order: wav is made from tmp, and the
// constructor body uses the members after it.
class Engine : public ::testing::Test {
 protected:
  Engine() {
    testing::write_float_wav(wav, kFileFrames);
    // Sink and activity are attached before the engine starts, so nothing it emits early can be
    // missed.
    emitter->set_sink(sink);
    emitter->set_activity(activity);
    engine = AudioEngine::start(backend, emitter);
  }
  // The engine goes before the members it works with. A backend stream keeps a raw pointer to its
  // ManualBackend and locks its mutex when destroyed, so the backend has to outlive it.
  ~Engine() override { engine.reset(); }

  // On failure the test is marked failed and gets an empty PreparedAudio, so the caller goes on
  // without touching an error result.
  PreparedAudio prepared(const std::filesystem::path& path) {
    auto p = prepare_audio(path.string());
    EXPECT_TRUE(p) << p.error();
    return p ? *p : PreparedAudio{};
  }
  // Takes a generation and sends the play, as the play commands do.
  std::uint64_t play(std::optional<std::uint64_t> start = std::nullopt) {
    // The generation must be the newest one when the engine handles the load. Taking another
    // before that turns this play into a stale one, which is cancelled instead of started.
    const std::uint64_t gen = engine->next_generation();
    EXPECT_TRUE(engine->send(command::LoadAndPlay{start, prepared(wav),
                                                  std::chrono::steady_clock::now(), gen}));
    return gen;
  }
  // Also serves as a barrier: the engine answers after the commands sent before it, so once this
  // returns their effects can be checked without sleeping. A missing reply fails the test and
  // yields a default snapshot.
  PlaybackStateSnapshot state() {
    auto reply = std::make_shared<SnapshotChannel>(1);
    EXPECT_TRUE(engine->send(command::GetState{StateReply(reply)}));
    auto got = reply->receive_for(kDeadline);
    EXPECT_TRUE(got.has_value());
    return got.value_or(PlaybackStateSnapshot{});
  }
  // Renders until `frames` frames of sound were heard (silence skipped: it
  // is where the decoder had not caught up yet); returns their frame numbers.
  std::vector<std::int64_t> hear(std::size_t frames) {
    std::vector<std::int64_t> heard;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    // The deadline turns a stalled engine into a short result instead of a hang, which is why
    // callers check the size of what they got.
    while (heard.size() < frames && std::chrono::steady_clock::now() < until) {
      const auto out = backend->render(64);
      // Reads the left sample of each stereo frame. Frames left over in the last buffer are
      // dropped: hear(100) takes at least two buffers of 64, so up to 28 frames or more have been
      // played but are not returned.
      for (std::size_t f = 0; f < out.size() / 2 && heard.size() < frames; ++f) {
        // No ramp frame is ever 0, so a zero can only be silence. Skipping it hides pauses in the
        // sound, while lost or repeated frames still show in the numbers.
        if (out[f * 2] == 0.0f) continue;
        // Undoes frame_value: frame 1000 is stored as 1001 / 65536, which gives 1001 and then
        // 1000. This holds while file and device share one rate, as 48 kHz and "Speakers" do.
        heard.push_back(std::llround(out[f * 2] * 65536.0f) - 1);
      }
      // A buffer that begins with silence means the decoder is behind, so it gets a moment to fill
      // the ring before the next render.
      if (out[0] == 0.0f) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return heard;
  }
  // Counts from the start of the test, so a second play waits for 2. Started comes without any
  // render, hence tests can wait for it before they pull sound.
  bool wait_started(std::size_t n) { return sink->wait_count("Started", n); }

  orvane::testing::TempDir tmp;
  std::filesystem::path wav = tmp.path() / "ramp.wav";
  std::shared_ptr<ManualBackend> backend = std::make_shared<ManualBackend>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<PlaybackActivity> activity = std::make_shared<PlaybackActivity>();
  std::shared_ptr<AudioEmitter> emitter = std::make_shared<AudioEmitter>();
  std::shared_ptr<AudioEngine> engine;
};

TEST_F(Engine, PlaysFromTheStartFrameAndConfirmsTheGeneration) {
  const auto gen = play(1000);
  ASSERT_TRUE(wait_started(1));
  const auto heard = hear(100);
  ASSERT_EQ(heard.size(), 100u);
  // The first frame heard must be exactly 1000, not merely near it, and none may be skipped or
  // repeated after it.
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], 1000 + std::int64_t(i)) << i;
  const auto s = state();
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(s.confirmed_generation, gen);
  // The event wraps its fields: the outer object holds the type, and the inner "payload" holds the
  // details.
  const auto started = sink->events().front().payload["payload"];
  EXPECT_EQ(started["file_path"], wav.string());
  EXPECT_EQ(started["file_sample_rate"], 48000);
  EXPECT_EQ(started["total_file_frames"], kFileFrames);
  EXPECT_TRUE(activity->playing.load());
}

TEST_F(Engine, StaleLoadIsCancelledAndLeavesThePlayingSoundAlone) {
  const auto first = play();
  ASSERT_TRUE(wait_started(1));
  // A load whose generation was overtaken before the engine saw it.
  const auto stale = engine->next_generation();
  // Overtakes the stale generation before its load is even sent, so the outcome does not depend on
  // thread timing.
  engine->next_generation();
  ASSERT_TRUE(engine->send(command::LoadAndPlay{std::nullopt, prepared(wav),
                                                std::chrono::steady_clock::now(), stale}));
  ASSERT_TRUE(sink->wait_count(kPlaybackCancelledName, 1));
  const auto s = state();
  EXPECT_TRUE(s.playing);
  // The confirmed generation still belongs to the first play: a cancelled load must not claim the
  // sound that goes on.
  EXPECT_EQ(s.confirmed_generation, first);
  const auto events = sink->events();
  EXPECT_EQ(events.back().payload["generation"], stale);
  EXPECT_EQ(RecordingSink::count(events, "Started"), 1u);
  EXPECT_EQ(RecordingSink::count(events, "Error"), 0u);
}

TEST_F(Engine, LoadFailureOfTheCurrentPlayIsAnErrorThenCancelled) {
  PreparedAudio broken = prepared(wav);
  // Spoils the description after a successful prepare, so that the failure arises in the engine's
  // load and not in prepare_audio.
  broken.channels = 0;
  const auto gen = engine->next_generation();
  ASSERT_TRUE(engine->send(
      command::LoadAndPlay{std::nullopt, broken, std::chrono::steady_clock::now(), gen}));
  ASSERT_TRUE(sink->wait_count(kPlaybackCancelledName, 1));
  const auto events = sink->events();
  // Exactly two events, in this order: the reason first, then the cancellation that closes the
  // generation.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(),
            R"({"type":"Error","payload":{"message":"ファイルのチャンネル数が0です"}})");
  EXPECT_EQ(events[1].payload["generation"], gen);
  // The play never sounded, so the activity flag must not have flipped even briefly; checking its
  // final value alone would miss that.
  EXPECT_EQ(activity->changes.load(), 0u);
}

TEST_F(Engine, InjectedLoadFailureNeedsBothVariables) {
  ::setenv("ORVANE_E2E_PLAYBACK_FAIL_SUBSTR", "ramp", 1);
  ::unsetenv("ORVANE_E2E_DATA_DIR");
  // With only the substring set the play starts normally, although the path contains "ramp". The
  // second play differs just by the data directory variable, which shows that the engine looks at
  // them for each load and not once at its start.
  play();
  ASSERT_TRUE(wait_started(1));

  ::setenv("ORVANE_E2E_DATA_DIR", tmp.path().c_str(), 1);
  play();
  ASSERT_TRUE(sink->wait_count(kPlaybackCancelledName, 1));
  ::unsetenv("ORVANE_E2E_DATA_DIR");
  ::unsetenv("ORVANE_E2E_PLAYBACK_FAIL_SUBSTR");
  const auto events = sink->events();
  ASSERT_GE(events.size(), 2u);
  // The Error is second to last, as the cancellation follows it.
  EXPECT_EQ(events[events.size() - 2].payload["payload"]["message"],
            "E2E 注入: load 失敗 (path に \"ramp\" を含む)");
}

// Loop 100..199 (end inclusive) heard sample-exact across several wraps.
TEST_F(Engine, LoopWrapsSampleExact) {
  // Set before the play, so the loop already applies when decoding begins in its middle.
  ASSERT_TRUE(engine->send(command::SetLoop{100, 199, true}));
  play(150);
  ASSERT_TRUE(wait_started(1));
  const auto heard = hear(350);
  ASSERT_EQ(heard.size(), 350u);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    // Starting at 150, i = 49 is frame 199 and i = 50 is back at 100. The last one, i = 349, gives
    // 100 + 399 % 100 = 199.
    const std::int64_t want = 100 + (50 + std::int64_t(i)) % 100;
    ASSERT_EQ(heard[i], want) << "frame " << i;
  }
  // The 350 frames are 50 up to the first end plus three whole rounds, so the end was passed into
  // a new round after i = 49, 149 and 249.
  ASSERT_TRUE(sink->wait_count("LoopReached", 3));
  const auto loop = sink->events();
  for (const auto& e : loop) {
    if (e.payload.value("type", "") == "LoopReached") {
      EXPECT_EQ(e.payload["payload"]["loop_start_file_frame"], 100);
    }
  }
}

TEST_F(Engine, PlayEndStopsOnceWithItsReason) {
  {
    // The play end is shared with the engine thread, so it is written under its mutex, and before
    // the play so that the load already finds it.
    std::lock_guard lock(engine->shared().play_end_mutex);
    engine->shared().play_end.play_end = 300;
  }
  play(200);
  ASSERT_TRUE(wait_started(1));
  const auto heard = hear(100);
  // Unlike the loop end, the play end is exclusive: 200 to 299 is 100 frames, and frame 300 is not
  // heard.
  ASSERT_EQ(heard.back(), 299);
  // The stream keeps asking for buffers after the end. These extra ones would bring out a second
  // Stopped if the stop were reported per buffer.
  for (int i = 0; i < 20; ++i) backend->render(64);
  ASSERT_TRUE(sink->wait_count("Stopped", 1));
  EXPECT_EQ(sink->events().back().payload.dump(),
            R"({"type":"Stopped","payload":{"reason":{"type":"PlayEndReached"}}})");
  EXPECT_EQ(RecordingSink::count(sink->events(), "Stopped"), 1u);
  EXPECT_FALSE(state().playing);
  EXPECT_FALSE(activity->playing.load());
}

TEST_F(Engine, SeekClampsToTheLastFrameAndDoesNothingWithoutAFile) {
  ASSERT_TRUE(engine->send(command::Seek{100}));
  // With no file there is no last frame to clamp to, so the seek leaves the position at 0.
  EXPECT_EQ(state().file_frame, 0u);
  play();
  ASSERT_TRUE(wait_started(1));
  ASSERT_TRUE(engine->send(command::Pause{}));
  ASSERT_TRUE(engine->send(command::Seek{kFileFrames * 10}));
  // 48000 is asked for and 4799 results, the last frame that exists and not the frame count.
  EXPECT_EQ(state().file_frame, kFileFrames - 1);
}

// Workers held back while a sound plays must learn of every way it ends.
TEST_F(Engine, StopPauseAndFailedPlaysClearThePlayingFlag) {
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  // Each case ends a sound that is already playing. The failed play is a new load on top of it, so
  // here the flag must fall because the replacement could not be opened.
  const Case cases[] = {
      {"stop", [&] { engine->send(command::Stop{}); }},
      {"pause", [&] { engine->send(command::Pause{}); }},
      {"failed play", [&] {
         PreparedAudio gone = prepared(wav);
         // The path is swapped after prepare_audio has read the real file, as if the file had
         // vanished between preparing and loading.
         gone.path = (tmp.path() / "deleted.wav").string();
         engine->send(command::LoadAndPlay{std::nullopt, gone, std::chrono::steady_clock::now(),
                                           engine->next_generation()});
       }},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    play();
    // Started events add up over the cases, so each round waits for one more than the last.
    ASSERT_TRUE(wait_started(++n));
    EXPECT_TRUE(activity->playing.load());
    c.end();
    state();  // the engine has handled it
    EXPECT_FALSE(activity->playing.load());
  }
  const auto events = sink->events();
  // The failed play is the last case and leaves an Error followed by its cancellation at the end
  // of the list.
  EXPECT_EQ(events[events.size() - 2].payload["payload"]["message"],
            "ファイルが見つかりません: " + (tmp.path() / "deleted.wav").string());
}

TEST_F(Engine, PauseFreezesThePosition) {
  play(500);
  ASSERT_TRUE(wait_started(1));
  hear(64);
  ASSERT_TRUE(engine->send(command::Pause{}));
  const auto paused = state();
  // Asks for a buffer while paused; the position must not count frames that were not played.
  backend->render(64);
  const auto later = state();
  EXPECT_FALSE(later.playing);
  EXPECT_EQ(later.file_frame, paused.file_frame);
  // At least 500 + 64. It can be more, since a buffer cut short by the decoder makes hear render
  // another and drop what it does not need.
  EXPECT_GE(paused.file_frame, 564u);
}

TEST_F(Engine, DeviceSwitchWhilePlayingContinuesAtTheSamePlace) {
  play(1000);
  ASSERT_TRUE(wait_started(1));
  hear(64);
  const auto before = state().file_frame;
  ASSERT_TRUE(engine->send(command::SetDevice{"Headphones"}));
  // The switch restarts the play on the new stream, and this shows as a second Started.
  ASSERT_TRUE(wait_started(2));
  EXPECT_EQ(backend->stream_devices.back(), "Headphones");
  const auto after = state();
  EXPECT_TRUE(after.playing);
  // 44.1 kHz output frames are coarser than 48 kHz file frames: one file
  // frame is the most a position can move through the new device's grid.
  EXPECT_NEAR(double(after.file_frame), double(before), 1.0);
}

TEST_F(Engine, DeviceSwitchWhilePausedKeepsThePosition) {
  play(1000);
  ASSERT_TRUE(wait_started(1));
  hear(64);
  ASSERT_TRUE(engine->send(command::Pause{}));
  const auto before = state().file_frame;
  ASSERT_TRUE(engine->send(command::SetDevice{"Headphones"}));
  const auto after = state();
  EXPECT_FALSE(after.playing);
  EXPECT_NEAR(double(after.file_frame), double(before), 1.0);
  // Tells a kept position from a return to the start frame of the play, which would be 1000.
  EXPECT_GT(after.file_frame, 1000u);
  // Opening the new device must not resume the sound or announce a play nobody asked for.
  EXPECT_EQ(RecordingSink::count(sink->events(), "Started"), 1u);
}

TEST_F(Engine, DeviceThatFailsToOpenLeavesPlaybackUntouched) {
  play();
  ASSERT_TRUE(wait_started(1));
  // An unknown name falls back to the default device, so the default has to be unavailable too for
  // the open to fail.
  backend->default_name = "gone";
  ASSERT_TRUE(engine->send(command::SetDevice{"also gone"}));
  EXPECT_TRUE(state().playing);
  // Still one: the running stream is not replaced before a new device has been found.
  EXPECT_EQ(backend->streams_built(), 1u);
}

TEST_F(Engine, DefaultDeviceChangeIsFollowedOnlyWithoutASelection) {
  start_device_watcher(*engine);
  // The watcher hands its handler to the backend, and the test calls it directly in place of the
  // system.
  ASSERT_TRUE(backend->handler);
  play();
  ASSERT_TRUE(wait_started(1));
  {
    // The engine thread reads the selection as well, so the test changes it under the device
    // mutex.
    std::lock_guard lock(engine->shared().device_mutex);
    engine->shared().selected_device = "Speakers";
  }
  backend->default_name = "Headphones";
  backend->handler({DeviceEvent::Kind::DefaultChanged, "Headphones"});
  backend->handler({DeviceEvent::Kind::Added, "USB"});
  state();  // every command sent so far has been handled
  // Neither the changed default nor the added device may rebuild the stream while the user has a
  // device selected.
  EXPECT_EQ(backend->streams_built(), 1u);

  {
    std::lock_guard lock(engine->shared().device_mutex);
    engine->shared().selected_device.reset();
  }
  // The event carries no name, so the device to open comes from the backend's current default,
  // "Headphones".
  backend->handler({DeviceEvent::Kind::DefaultChanged, std::nullopt});
  ASSERT_TRUE(wait_started(2));
  EXPECT_EQ(backend->stream_devices.back(), "Headphones");
}

TEST_F(Engine, SpeedChangeKeepsTheFilePosition) {
  play(2000);
  ASSERT_TRUE(wait_started(1));
  ASSERT_TRUE(engine->send(command::Pause{}));
  const auto before = state().file_frame;
  ASSERT_TRUE(engine->send(command::SetSpeed{2.0f}));
  // Exact, with no tolerance: positions are reported in file frames, and a change of speed must
  // not shift them.
  EXPECT_EQ(state().file_frame, before);
}

// Every container plays through its decoder to one EndOfFile stop.
TEST_F(Engine, EveryFormatPlaysToItsEnd) {
  const char* files[] = {"wav_16_44100_stereo.wav", "aiff_24_48000_mono.aiff",
                         "flac_16_44100_stereo.flac", "mp3_cbr_128_gapless.mp3",
                         "ogg_vorbis_44100_stereo.ogg", "m4a_aac_44100_stereo.m4a",
                         "wav_16_48000_6ch.wav"};
  // Serves for both events: a play gives one Started and one Stopped, so after n files each count
  // is n.
  std::size_t started = 0;
  for (const char* name : files) {
    SCOPED_TRACE(name);
    const auto path = std::filesystem::path(ORVANE_AUDIO_FIXTURES) / name;
    const auto gen = engine->next_generation();
    ASSERT_TRUE(engine->send(command::LoadAndPlay{std::nullopt, prepared(path),
                                                  std::chrono::steady_clock::now(), gen}));
    ASSERT_TRUE(wait_started(++started));
    std::size_t sounding = 0;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (RecordingSink::count(sink->events(), "Stopped") < started &&
           std::chrono::steady_clock::now() < until) {
      // Counts samples that are not zero, two for each stereo frame. The rendering also drives the
      // play to its end, as the stop is raised in the output callback.
      for (float v : backend->render(1024)) sounding += v != 0.0f;
    }
    ASSERT_EQ(RecordingSink::count(sink->events(), "Stopped"), started);
    EXPECT_EQ(sink->events().back().payload["payload"]["reason"]["type"], "EndOfFile");
    // A file that stops correctly but decodes to silence would pass the other checks.
    EXPECT_GT(sounding, 1000u);
  }
}

// The first `bytes` bytes of `from`: a file cut short, its header whole.
std::filesystem::path cut_copy(const std::filesystem::path& from, const std::filesystem::path& to,
                               std::size_t bytes) {
  std::ifstream in(from, std::ios::binary);
  std::string data(std::istreambuf_iterator<char>(in), {});
  // The minimum keeps a shorter file as it is; resizing beyond its size would pad it with zero
  // bytes.
  data.resize(std::min(bytes, data.size()));
  // The temporary stream is closed at the end of this statement, so the copy is complete on disk
  // when the path is returned.
  std::ofstream(to, std::ios::binary) << data;
  return to;
}

// A play with nothing to hear ends by itself instead of "playing" silence for
// ever: one that starts at the end ends as at the end, one whose decoder
// cannot open or decode the file says why and ends without an end of file
// (which would move continuous play on), and without ever having said it
// started: a play counts as started only once audio has come.
TEST_F(Engine, APlayWithNothingToHearEndsAtOnce) {
  const auto fixtures = std::filesystem::path(ORVANE_AUDIO_FIXTURES);
  const auto mp3 = fixtures / "mp3_cbr_128_gapless.mp3";
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::uint64_t start;
    bool decoder_hidden;
    const char* ends_with;  // the last event's type
    const char* message_starts;  // Error: how its message begins
  };
  // Kept in a variable of its own because the case below stores just a pointer to its characters.
  const std::string missing = "デコードエラー: " + std::string(audio_core::kDecoderLibraryMissingText) + ": ";
  const Case cases[] = {
      {"starts at the end", wav, kFileFrames, false, "Stopped", ""},
      {"decoder library missing", mp3, 0, true, "Error", missing.c_str()},
      {"an MP3 cut to its first 300 bytes", cut_copy(mp3, tmp.path() / "cut.mp3", 300), 0, false,
       "Error", ""},
  };
  std::size_t started = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audio_core::g_decoder_library_hidden_for_tests = c.decoder_hidden;
    // Events from earlier cases stay in the sink, so each case looks only at those after this
    // index.
    const std::size_t before = sink->events().size();
    ASSERT_TRUE(engine->send(command::LoadAndPlay{
        c.start, prepared(c.file), std::chrono::steady_clock::now(), engine->next_generation()}));
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (state().playing && std::chrono::steady_clock::now() < until) {
      // Needed even though nothing sounds: the end of a play is noticed in the output callback, so
      // without rendering it would stay playing.
      backend->render(256);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The flag is global to the process. It is put back before the ASSERT below, which would leave
    // the test on failure.
    audio_core::g_decoder_library_hidden_for_tests = false;
    EXPECT_FALSE(state().playing);
    ASSERT_TRUE(sink->wait_for([&](const std::vector<testing::Recorded>& ev) {
      // The event can arrive after the state has changed, hence the wait. The size check matters
      // as two cases in a row end in Error: without it the old one would satisfy the third case.
      return ev.size() > before && ev.back().event == kPlaybackEventName &&
             ev.back().payload["type"] == c.ends_with;
    }));
    const auto events = sink->events();
    const std::vector<testing::Recorded> own(events.begin() + before, events.end());
    const auto last = events.back().payload;
    if (std::string(c.ends_with) == "Stopped") {
      EXPECT_EQ(last["payload"]["reason"]["type"], "EndOfFile");
      // Starting at the very end is a valid play, so it is announced and then ends normally.
      EXPECT_EQ(RecordingSink::count(own, "Started"), 1u) << "a play with nothing to hear has not failed";
      ++started;
    } else {
      EXPECT_TRUE(last["payload"]["message"].get<std::string>().starts_with(c.message_starts))
          << last.dump();
      EXPECT_EQ(RecordingSink::count(own, "Stopped"), 0u);
      EXPECT_EQ(RecordingSink::count(own, "Started"), 0u) << "nothing of it was ever heard";
    }
    EXPECT_FALSE(activity->playing.load());
  }
  // Just the first case may add to the count, so the total stays 1 after the two failures.
  EXPECT_EQ(RecordingSink::count(sink->events(), "Started"), started);
}

// A file deleted, moved or unplugged while it plays: the reads are retried a
// while, then the play ends and says why, rather than "playing" on at a
// position that no longer moves. The log says it once, not once a retry.
TEST_F(Engine, AFileGoneFromUnderThePlayEndsItWithTheReason) {
  orvane::testing::LogCapture log;
  const auto gone = tmp.path() / "long.wav";
  // Ten seconds at 48 kHz, so that much of the file is still unread when it is removed.
  testing::write_float_wav(gone, 480000);
  ASSERT_TRUE(engine->send(command::LoadAndPlay{
      std::nullopt, prepared(gone), std::chrono::steady_clock::now(), engine->next_generation()}));
  ASSERT_TRUE(wait_started(1));
  // Proves that the sound was running, so the error comes from the play and not from its load.
  ASSERT_EQ(hear(1000).size(), 1000u);
  std::filesystem::remove(gone);
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  // Rendering uses up what was decoded ahead, while the sleep leaves time for the retries to run
  // out.
  while (state().playing && std::chrono::steady_clock::now() < until) {
    backend->render(256);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(state().playing);
  ASSERT_TRUE(sink->wait_count("Error", 1));
  const auto events = sink->events();
  EXPECT_EQ(events.back().payload["type"], "Error");
  EXPECT_NE(events.back().payload["payload"]["message"].get<std::string>().find("No such file"),
            std::string::npos)
      << events.back().payload.dump();
  EXPECT_EQ(RecordingSink::count(events, "Stopped"), 0u);
  EXPECT_FALSE(activity->playing.load());
  EXPECT_EQ(log.count("プリフェッチデコードエラー"), 1u) << log.text();
}

// A file cut short while it plays stops at its new end, and says it ended
// early: the window must not take it for the end of the sound (continuous
// play would move on as if it had been heard whole).
TEST_F(Engine, AFileCutWhileItPlaysEndsEarly) {
  const auto cut = tmp.path() / "long.wav";
  testing::write_float_wav(cut, 96000);
  ASSERT_TRUE(engine->send(command::LoadAndPlay{
      std::nullopt, prepared(cut), std::chrono::steady_clock::now(), engine->next_generation()}));
  ASSERT_TRUE(wait_started(1));
  ASSERT_EQ(hear(1000).size(), 1000u);
  // The header is 44 bytes and a frame 8 (two channels of 4 bytes), so 24000 of 96000 frames
  // remain. The header still promises the full length, and that mismatch is what tells a cut file
  // from a finished one.
  std::filesystem::resize_file(cut, 44 + 24000 * 8);
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (RecordingSink::count(sink->events(), "Stopped") == 0 && std::chrono::steady_clock::now() < until) {
    backend->render(256);
    // 256 frames are over 5 ms of sound, so this runs faster than real time yet lets the decoder
    // keep up.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto events = sink->events();
  ASSERT_EQ(RecordingSink::count(events, "Stopped"), 1u);
  EXPECT_EQ(events.back().payload["payload"]["reason"]["type"], "EndedEarly") << events.back().payload.dump();
  EXPECT_FALSE(activity->playing.load());
}

// The compressed decoder does not wrap by itself: each loop restarts it.
TEST_F(Engine, CompressedLoopKeepsLooping) {
  // Bounds are in file frames. The file is 44.1 kHz and the device 48 kHz, so samples are
  // converted and the test counts rounds instead of comparing frames.
  ASSERT_TRUE(engine->send(command::SetLoop{1000, 5000, true}));
  const auto path = std::filesystem::path(ORVANE_AUDIO_FIXTURES) / "flac_16_44100_stereo.flac";
  ASSERT_TRUE(engine->send(command::LoadAndPlay{std::nullopt, prepared(path),
                                                std::chrono::steady_clock::now(),
                                                engine->next_generation()}));
  ASSERT_TRUE(wait_started(1));
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (RecordingSink::count(sink->events(), "LoopReached") < 3 &&
         std::chrono::steady_clock::now() < until) {
    backend->render(256);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_GE(RecordingSink::count(sink->events(), "LoopReached"), 3u);
  // The decoder reaching the loop end must not be taken for the end of the play.
  EXPECT_EQ(RecordingSink::count(sink->events(), "Stopped"), 0u);
  const auto s = state();
  EXPECT_TRUE(s.playing);
  // The end frame is inclusive, so 5000 itself is a valid position.
  EXPECT_LE(s.file_frame, 5000u);
}

TEST(EngineStart, WithoutAnyDeviceTheEngineEndsAndSendsFail) {
  auto backend = std::make_shared<ManualBackend>();
  // Matches no device in the list, so there is no default to open.
  backend->default_name = "none";
  auto engine = AudioEngine::start(backend, nullptr);
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  bool refused = false;
  while (!refused && std::chrono::steady_clock::now() < until) {
    // Start still returns an engine, and a command may be accepted before its thread has ended.
    // The test therefore repeats the send until one is refused.
    refused = !engine->send(command::Stop{});
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(refused);
}

TEST(OutputDevice, ChoosesByNameFallsBackAndLimitsChannels) {
  ManualBackend backend;
  // More channels than the limit of eight, for the case that checks it.
  backend.devices.push_back({"Surround", "sink2", 48000, 10, 256});
  struct Case {
    const char* name;
    std::optional<std::string> id;
    std::string default_name;
    std::string want_device;  // empty: the error below
    std::string want_error;
    std::uint16_t want_channels = 2;
  };
  // A device is chosen by its name and not by its "sink" id. When nothing can be opened, the
  // message depends on whether a device was asked for.
  const Case cases[] = {
      {"named", "Headphones", "Speakers", "Headphones", "", 2},
      {"unknown name falls back", "Gone", "Speakers", "Speakers", "", 2},
      {"default", std::nullopt, "Speakers", "Speakers", "", 2},
      {"ten channels limited to eight", "Surround", "Speakers", "Surround", "", 8},
      {"no default", std::nullopt, "none", "", "デフォルト出力デバイスが見つかりません"},
      {"unknown and no default", "Gone", "none", "", "出力デバイスが見つかりません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend.default_name = c.default_name;
    auto got = open_output_device(backend, c.id);
    // An expected error has no device or channels to compare, so the case ends here.
    if (c.want_device.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.want_error);
      continue;
    }
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->device.name, c.want_device);
    EXPECT_EQ(got->channels, c.want_channels);
  }
}

}  // namespace
}  // namespace orvane::infra::audio
