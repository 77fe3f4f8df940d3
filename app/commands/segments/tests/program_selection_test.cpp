// A selection through the program's host with the tiny audio model of the
// real one's names and shapes: keys resolved from a real catalogue, both
// files decoded and embedded through ONNX Runtime, the result cached.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "commands_segments/program_host.h"
#include "database/full_scan.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_segments/select.h"
#include "infra_models/audio_embedder.h"

// ONNX Runtime keeps a few process-wide allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace orvane::commands::segments {
namespace {

namespace dbs = infra::database;
using domain::search::testing::lib_uuid;

// Writes a mono 16-bit PCM file at 48000 Hz, with a sine tone between two silences. The tone's
// edges are known to the frame, so the test can compare them with the segment found.
void write_tone_wav(const std::filesystem::path& path, double seconds, double hz) {
  const std::uint32_t rate = 48000;
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::string out = "RIFF";
  // Appends the low `n` bytes of `v`, lowest first, as WAV fields need.
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus 2 bytes a
  // frame. Two seconds are 96000 frames, so 192036.
  le(36 + frames * 2, 4);
  out += "WAVEfmt ";
  le(16, 4), le(1, 2), le(1, 2), le(rate, 4), le(rate * 2, 4), le(2, 2), le(16, 2);
  out += "data";
  le(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // A quarter second of silence on both sides.
    const bool sounding = i > rate / 4 && i < frames - rate / 4;
    const double x = sounding ? 0.4 * std::sin(2 * std::numbers::pi * hz * i / rate) : 0.0;
    // An amplitude of 0.4 peaks near 13107. Going through int16_t keeps negative samples in two's
    // complement.
    le(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(x * 32767))), 2);
  }
  orvane::testing::write_text(path, out);
}

class ProgramSelection : public domain::search::testing::CatalogueTest {
 protected:
  void SetUp() override {
    const auto models = tmp.path() / "models" / "clap";
    const std::string command =
        std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " + models.string();
    // The models are made by an external script for each test; when it fails, set-up stops here
    // and shows the command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    add_library(1, (tmp.path() / "lib").string());
    write_tone_wav(tmp.path() / "lib" / "a.wav", 2.0, 440);
    write_tone_wav(tmp.path() / "lib" / "b.wav", 3.0, 440);
    for (int id : {1, 2}) {
      add_file(1, id, id == 1 ? "a.wav" : "b.wav");
      dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
        // Both files need an analysis row to be resolved as analysed; the one-byte blob is enough
        // for that.
        auto st = c.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, x'00', 0)");
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->bind(1, std::string_view(lib_uuid(1))));
        ASSERT_TRUE(st->bind(2, std::int64_t{id}));
        ASSERT_TRUE(st->bind(3, dbs::kClapExtractorName));
        ASSERT_TRUE(st->bind(4, dbs::kClapExtractorVersion));
        ASSERT_TRUE(st->execute());
      });
    }
    deps.db = std::shared_ptr<dbs::Db>(db.get(), [](dbs::Db*) {});
    // `models` is captured by value because this function is called after SetUp has returned.
    deps.model_path = [models] {
      return std::optional<std::filesystem::path>(models / infra::models::kAudioModelFile);
    };
  }
  ProgramHostDeps deps;
};

TEST_F(ProgramSelection, TheSameToneIsFoundAndCached) {
  domain::segments::SegmentService service(tmp.path() / "segments.db",
                                           make_program_segment_host(deps));
  auto first = domain::segments::select_similar_segments(service, {1, 1}, {2, 1});
  ASSERT_FALSE(first.failure) << domain::segments::failure_code_text(first.failure->code);
  ASSERT_EQ(first.segments.size(), 1u);
  // b.wav lasts 144000 frames, and its tone runs from about 12000 to 132000, a quarter second from
  // each end. The tolerance of 960 frames is 20 ms.
  EXPECT_NEAR(static_cast<double>(first.segments[0].start), 12000, 960);
  EXPECT_NEAR(static_cast<double>(first.segments[0].end), 132000, 960);
  {
    // The connection is used under the store's mutex, and the block releases it before the next
    // selection. The two rows, one for each file, are in segments.db and not in the catalogue's
    // table of the same name.
    auto& store = service.store();
    std::lock_guard lock(store.mutex);
    EXPECT_EQ(*store.conn.query_i64("SELECT COUNT(*) FROM audio_features"), 2);
  }
  auto again = domain::segments::select_similar_segments(service, {1, 1}, {2, 1});
  EXPECT_EQ(again.segments, first.segments);
}

}  // namespace
}  // namespace orvane::commands::segments
