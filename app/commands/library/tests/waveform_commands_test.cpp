// The stored waveforms of a batch of sounds, as the result list and the
// transport fetch them.
#include <gtest/gtest.h>

#include "domain_scratch/scratch_store.h"
#include "infra_audio/waveform_records.h"
#include "library_harness.h"

namespace orvane::commands::library::testing {
namespace {

using Waveforms = LibraryCommandsTest;

// A stored row's BLOBs as SQL hex literals.
std::string hex(const std::vector<std::byte>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "X'";
  for (std::byte b : bytes) {
    // The high half of the byte comes first: 0x1f gives "1" and then "f". std::byte does not
    // convert to an index by itself, hence to_integer.
    out += digits[std::to_integer<int>(b) >> 4];
    out += digits[std::to_integer<int>(b) & 15];
  }
  // No bytes give X'', an empty BLOB, which SQL keeps apart from NULL; the rows below use both.
  return out + "'";
}

TEST_F(Waveforms, AnswersStoredRowsOncePerSoundInRequestOrder) {
  add_library(1);
  infra::audio::WaveformPeaks peaks;
  // One channel: the minimums, then the maximums. 1000 samples at 500 per peak make the two values
  // in each list.
  peaks.channels = {{{-0.5f, -0.25f}, {0.5f, 0.25f}}};
  peaks.total_samples = 1000;
  peaks.samples_per_peak = 500;
  infra::audio::WaveformSpectrum spectrum;
  spectrum.channels = {{{0.5f, 1.0f}}};
  spectrum.samples_per_peak = 500;
  auto blobs = infra::audio::encode_waveform_blob(peaks, spectrum);
  // The spectrum is optional and is dereferenced below, so it has to be checked here too.
  ASSERT_TRUE(blobs && blobs->spectrum);
  // Sound 1 has both parts, sound 2 an empty peaks BLOB with a good spectrum, and sound 3 two
  // bytes that do not decode, with no spectrum.
  lib(1, "INSERT INTO wf.waveforms (file_id, peaks, spectrum, generated_at) VALUES "
         "(1, " + hex(blobs->peaks) + ", " + hex(*blobs->spectrum) + ", 0), "
         "(2, X'', " + hex(*blobs->spectrum) + ", 0), "
         "(3, X'0102', NULL, 0)");

  // Asked for 2, 1, 2, 9, 3, the command answers 2, 1, 3: the repeat is dropped at its second
  // place, and 9 has no stored row.
  auto r = call("get_waveform_peaks", {{"keys", json::Json::array({
                                            {{"libraryId", 1}, {"fileId", 2}},
                                            {{"libraryId", 1}, {"fileId", 1}},
                                            {{"libraryId", 1}, {"fileId", 2}},
                                            {{"libraryId", 1}, {"fileId", 9}},
                                            {{"libraryId", 1}, {"fileId", 3}},
                                        })}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  ASSERT_EQ(r.value.size(), 3u) << r.value.dump();
  EXPECT_EQ(r.value[0]["fileId"], 2);
  EXPECT_TRUE(r.value[0]["waveform"].is_null()) << "an empty peaks BLOB gives no waveform";
  // The two parts are decoded independently: the spectrum arrives although the peaks are empty.
  EXPECT_EQ(r.value[0]["spectrum"]["channels"][0]["centroid"].size(), 2u);
  EXPECT_EQ(r.value[1]["fileId"], 1);
  // 0.5 is exact in binary, so comparing a float that became a JSON double by equality holds.
  EXPECT_EQ(r.value[1]["waveform"]["channels"][0]["max"][0], 0.5);
  EXPECT_EQ(r.value[1]["waveform"]["totalSamples"], 1000);
  EXPECT_EQ(r.value[2]["fileId"], 3);
  EXPECT_TRUE(r.value[2]["waveform"].is_null()) << "a BLOB the decoder refuses is no failure";
  EXPECT_TRUE(r.value[2]["spectrum"].is_null());

  auto empty = call("get_waveform_peaks", {{"keys", json::Json::array()}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, json::Json::array());

  // A sound without a row is merely left out, but an unknown library fails the whole batch.
  auto unknown = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", 7}, {"fileId", 1}}})}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "no library has the id 7: it no longer exists, or never did");

  // Library id 0 marks a scratch item. This test puts no scratch store in the registry, so that
  // key is skipped and one answer remains.
  auto scratch = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", 0}, {"fileId", 4}},
                                                                         {{"libraryId", 1}, {"fileId", 1}}})}});
  ASSERT_TRUE(scratch.ok) << "without a scratch area its keys are left out, library keys answered";
  EXPECT_EQ(scratch.value.size(), 1u);

  // A negative library id is refused outright, not skipped like a key without a row.
  auto malformed = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", -1}, {"fileId", 1}}})}});
  EXPECT_FALSE(malformed.ok);
}

// Scratch items are read from the scratch area's own database, beside the
// libraries' sounds of the same batch, in request order.
TEST_F(Waveforms, ScratchItemsAreAnsweredFromTheScratchDatabase) {
  add_library(1);
  infra::audio::WaveformPeaks peaks;
  // The second maximum differs from the first, so reading the wrong position would show.
  peaks.channels = {{{-0.5f, -0.25f}, {0.5f, 0.75f}}};
  peaks.total_samples = 800;
  peaks.samples_per_peak = 400;
  auto blobs = infra::audio::encode_waveform_blob(peaks, infra::audio::WaveformSpectrum{});
  ASSERT_TRUE(blobs);
  // Sound 1 of the library gets the same peaks as scratch item 4; the answers are told apart by
  // their ids.
  lib(1, "INSERT INTO wf.waveforms (file_id, peaks, spectrum, generated_at) VALUES (1, " + hex(blobs->peaks) + ", NULL, 0)");
  auto store = domain::scratch::open_scratch_store(tmp.path() / "scratch");
  ASSERT_TRUE(store) << store.error().display();
  // The store has to be in the registry before the call, since without it the scratch keys are
  // left out.
  registry->manage(*store);
  // Foreign keys are switched off first, so the waveform rows can go in without creating items 4
  // and 5.
  auto stored = (*store)->with_conn([&](infra::database::Connection& c) {
    return c.execute_batch("PRAGMA foreign_keys = OFF; INSERT INTO waveforms (item_id, peaks, spectrum) VALUES "
                           "(4, " + hex(blobs->peaks) + ", NULL), (5, X'', NULL)");
  });
  ASSERT_TRUE(stored);

  // Of the five keys, 0/6 has no row and the last repeats the first, leaving 0/4, 1/1 and 0/5. The
  // library sound stays between the scratch items, so the answers are not grouped by database.
  auto r = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", 0}, {"fileId", 4}},
                                                                   {{"libraryId", 1}, {"fileId", 1}},
                                                                   {{"libraryId", 0}, {"fileId", 6}},
                                                                   {{"libraryId", 0}, {"fileId", 5}},
                                                                   {{"libraryId", 0}, {"fileId", 4}}})}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  ASSERT_EQ(r.value.size(), 3u) << r.value.dump();
  // Both ids are compared, because a file id means nothing without its library. The outer
  // parentheses keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ((std::pair{r.value[0]["libraryId"].get<int>(), r.value[0]["fileId"].get<int>()}), (std::pair{0, 4}));
  EXPECT_EQ(r.value[0]["waveform"]["channels"][0]["max"][1], 0.75);
  EXPECT_EQ(r.value[0]["waveform"]["totalSamples"], 800);
  EXPECT_EQ((std::pair{r.value[1]["libraryId"].get<int>(), r.value[1]["fileId"].get<int>()}), (std::pair{1, 1}));
  EXPECT_EQ((std::pair{r.value[2]["libraryId"].get<int>(), r.value[2]["fileId"].get<int>()}), (std::pair{0, 5}));
  EXPECT_TRUE(r.value[2]["waveform"].is_null()) << "a stored row without peaks still answers";
}

}  // namespace
}  // namespace orvane::commands::library::testing
