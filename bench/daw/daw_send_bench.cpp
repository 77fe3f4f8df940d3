// Two figures of the DAW link, measured against the real extension loaded
// into the fake host (whose main thread turns every millisecond):
//  - daw_send of 100 sounds: from the call to the last item placed;
//  - the hello round trip, p50 over 2,000 exchanges (target: under 2 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "daw/send.h"
#include "reaper_ext_testing/hosted.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// Turns file ids into paths by name alone, with no lookup and no failing case: id 7 becomes the
// key "bench:7" and the path folder_ + "/s7.wav". main writes its sounds under these same names,
// so the two must change together.
class FolderSounds : public daw::SoundSource {
 public:
  explicit FolderSounds(std::string folder) : folder_(std::move(folder)) {}
  Result<std::vector<daw::ResolvedSound>, daw::DawCommandError> resolve(const std::vector<daw::SendItem>& items) override {
    std::vector<daw::ResolvedSound> out;
    for (const auto& i : items) out.push_back({"bench:" + std::to_string(i.file_id), folder_ + "/s" + std::to_string(i.file_id) + ".wav"});
    return out;
  }
  Result<std::vector<std::string>, daw::DawCommandError> forbidden_dirs() override { return std::vector<std::string>{}; }

 private:
  std::string folder_;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  reaper_testing::Hosted hosted;
  hosted.host->config().project_media_dir = hosted.dir.path() + "/media";
  constexpr int kSounds = 100;
  for (int i = 0; i < kSounds; ++i) hosted.dir.write_sound("library/s" + std::to_string(i) + ".wav", 2);

  daw::DawSendJobs jobs;
  FolderSounds sounds(hosted.dir.path() + "/library");
  daw::SendDeps deps;
  // deps holds plain pointers to these two locals, so they have to outlive every send.
  deps.jobs = &jobs;
  deps.sounds = &sounds;
  deps.endpoint = hosted.socket();
  deps.launcher = "/opt/orvane/orvane-cli";
  daw::SendRequest req;
  for (int i = 0; i < kSounds; ++i) req.items.push_back({1, static_cast<std::uint32_t>(i), std::nullopt, std::nullopt});

  std::vector<double> sends;
  for (int round = 0; round < 5; ++round) {
    // The loop below looks for exactly kSounds items, so each round has to begin with none left
    // from the one before.
    hosted.host->tracks().clear();
    const auto start = Clock::now();
    // The send gets a thread of its own because this one has to keep calling tick() on the host;
    // blocking on the result here would stop the host's turns.
    auto result = std::async(std::launch::async, [&] { return daw::send_to_daw(deps, req); });
    Clock::time_point last_placed{};
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      hosted.host->tick();
      // A default time_point means "not seen yet", so only the first sight of all 100 items is
      // stamped. The loop looks about once per millisecond, which limits how fine the figure can
      // be.
      if (last_placed == Clock::time_point{} && hosted.host->all_items().size() == kSounds) last_placed = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto r = result.get();
    if (!r || (*r)["placed"] != kSounds) {
      std::fprintf(stderr, "send failed: %s\n", r ? r->dump().c_str() : r.error().message.c_str());
      return 1;
    }
    // The send can finish before the loop has seen the full count; the time then runs until the
    // result is in hand.
    if (last_placed == Clock::time_point{}) last_placed = Clock::now();
    sends.push_back(ms(last_placed - start));
  }
  std::sort(sends.begin(), sends.end());

  std::vector<double> hellos;
  for (int i = 0; i < 2000; ++i) {
    const auto start = Clock::now();
    auto h = daw::ext_hello(hosted.socket(), "/opt/orvane/orvane-cli");
    hellos.push_back(ms(Clock::now() - start));
    if (!h) {
      std::fprintf(stderr, "hello failed: %s\n", h.error().text().c_str());
      return 1;
    }
  }
  std::sort(hellos.begin(), hellos.end());
  // Index 1000 of the 2,000 sorted times; the p99 below takes index 1980.
  const double p50 = hellos[hellos.size() / 2];
  std::printf("daw_send of %d sounds, command to last item placed: median %.2f ms (min %.2f, max %.2f)\n", kSounds,
              sends[sends.size() / 2], sends.front(), sends.back());
  std::printf("hello round trip: p50 %.3f ms, p99 %.3f ms; target 2 ms, ratio to target %.2f\n", p50,
              hellos[hellos.size() * 99 / 100], p50 / 2.0);
  return 0;
}
