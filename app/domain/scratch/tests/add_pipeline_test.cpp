// The per-file add: duplicates, updates, limits, ranges and excerpts, with
// sounds made by sox in a temporary folder.
#include "domain_scratch/add_pipeline.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "domain_scratch/scratch_copy.h"
#include "scratch_fixture.h"
#include "test_support/capability.h"
#include "test_support/length_fixtures.h"
#include "test_support/small_tmpfs.h"

namespace orvane::domain::scratch {
namespace {

using testing::make_sound;
using testing::make_wav;
using Kind = ScratchAddOutcome::Kind;

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The top byte is widened to 32 bits before its shift: a byte promotes to int, and one of 0x80 or
// more shifted by 24 would reach the sign bit. Nothing checks the length, so the caller must know
// that four bytes are there.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class AddPipelineTest : public testing::ScratchTest {
 protected:
  // A failed run is reported here with its error text, then given back as empty counts. The test
  // goes on after that, so callers that take an id use at(0), which throws on an empty list, or
  // assert the size first.
  ScratchAddCounts add(std::vector<ScratchAddRequest> requests, const AddContext& ctx = {}) {
    auto counts = add_scratch_items(*store, requests, ctx);
    EXPECT_TRUE(counts) << (counts ? "" : counts.error().display());
    return counts ? *counts : ScratchAddCounts{};
  }
  static ScratchAddRequest req(const fs::path& p, std::optional<ExcerptRange> range = std::nullopt) {
    ScratchAddRequest r;
    r.path = p.string();
    r.range = range;
    return r;
  }
  // The path is built from the name stored in the item's row, so it follows whatever the last add
  // or update wrote there. A query that fails or finds no row gives an empty name.
  fs::path copy_of(std::uint32_t id) {
    const std::string name = store->with_conn([&](Connection& c) {
      auto st = c.prepare("SELECT file_name FROM items WHERE id = " + std::to_string(id));
      return st && st->step().value_or(false) ? st->get_text(0).value_or("") : std::string();
    });
    return *scratch_copy_path(store->root(), id, name);
  }
};

TEST_F(AddPipelineTest, TheSameFileTwiceIsAddedThenExisting) {
  const fs::path src = tmp / "in" / "door slam.WAV";
  make_wav(src);
  // Both requests go in one call, so the second has to find the row that the first one has just
  // made. The same id then stands in both lists.
  const auto counts = add({req(src), req(src)});
  ASSERT_EQ(counts.added.size(), 1u);
  EXPECT_EQ(counts.existing, counts.added);
  const fs::path copy = copy_of(counts.added[0]);
  EXPECT_EQ(copy.filename(), "door slam.WAV");
  EXPECT_EQ(bytes_of(copy), bytes_of(src));
  // A copy is written under its name plus ".part" first; once the add is over, only the final name
  // may be left.
  EXPECT_FALSE(fs::exists(copy.string() + ".part"));
  EXPECT_EQ(scalar("SELECT sample_rate FROM items"), 44100);
  // The add reads the loop points itself and stamps the row, so the later backfill, which looks
  // for rows without the stamp, has nothing to do here.
  EXPECT_EQ(scalar("SELECT loop_checked_at IS NOT NULL FROM items"), 1);
  // A later call finds it too.
  EXPECT_EQ(add({req(src)}).existing, counts.added);
}

TEST_F(AddPipelineTest, AChangedSourceUpdatesTheItemAndClearsItsAnalysis) {
  const fs::path src = tmp / "in" / "a.wav";
  make_wav(src, 0.5);
  const std::uint32_t id = add({req(src)}).added.at(0);
  // Analysis results are planted by hand: a stamp and a waveform row. Without them the checks
  // below would pass even if the update cleared nothing.
  exec("UPDATE items SET analyzed_at = 7; INSERT INTO waveforms VALUES (" + std::to_string(id) + ", x'01', NULL);");
  // The new sound is twice as long, so the file's size differs as well and the change shows even
  // if both writes get the same modification time.
  make_wav(src, 1.0);
  const auto counts = add({req(src)});
  // The item keeps its id: the update replaces the copy and the row's values in place rather than
  // adding a second item.
  EXPECT_EQ(counts.updated, std::vector<std::uint32_t>{id});
  EXPECT_EQ(scalar("SELECT analyzed_at IS NULL FROM items"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM waveforms"), 0);
  EXPECT_EQ(bytes_of(copy_of(id)), bytes_of(src));
  EXPECT_EQ(scalar("SELECT duration_ms FROM items"), 1000);
}

TEST_F(AddPipelineTest, AFailedUpdateKeepsTheItemsOnlyCopy) {
  const fs::path src = tmp / "in" / "a.wav";
  make_wav(src, 0.5);
  const std::uint32_t id = add({req(src)}).added.at(0);
  // The bytes are read before the source is rewritten and before the add runs, so they are those
  // of the first, half-second copy.
  const auto old_bytes = bytes_of(copy_of(id));
  make_wav(src, 1.0);
  // The new copy cannot be written (its temporary name is taken by a folder).
  fs::create_directories(copy_of(id).string() + ".part");
  const auto counts = add({req(src)});
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_TRUE(counts.updated.empty());
  // Row and copy must stay a pair. The old bytes are still there and the row still says 500 ms; a
  // row already changed to 1000 ms would describe a sound that was never stored.
  EXPECT_EQ(bytes_of(copy_of(id)), old_bytes);
  EXPECT_EQ(scalar("SELECT duration_ms FROM items"), 500);
}

TEST_F(AddPipelineTest, TheItemLimitStopsTheRunAtTheFirstFileOverIt) {
  // The recursion counts i from 1 to 4999 and fills in as many rows, which leaves room for one
  // item below the limit of 5000. The rows have no copies on disk, as the limit goes by the rows
  // alone.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4999) "
       "INSERT INTO items (file_name, added_at, sort_order, size_bytes, modified_at) SELECT 'x.wav', 0, i, 1, 0 FROM n");
  std::vector<ScratchAddRequest> rs;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    make_wav(tmp / "in" / name, 0.2);
    rs.push_back(req(tmp / "in" / name));
  }
  const auto counts = add(rs);
  // a.wav takes the last place, 4999 + 1 = 5000, and b.wav meets the limit. Files left out by the
  // limit are told by the capped flag and do not count as failed.
  EXPECT_EQ(counts.added.size(), 1u);
  EXPECT_TRUE(counts.capped);
  EXPECT_EQ(counts.failed, 0u);
  EXPECT_EQ(*count_scratch_items(*store), 5000u);
}

TEST_F(AddPipelineTest, FilesThatAreNotAudioOrInALibraryAreCountedNotCopied) {
  make_wav(tmp / "in" / "ok.wav", 0.2);
  { std::ofstream(tmp / "in" / "notes.wav") << "not a sound"; }
  AddContext ctx;
  // The numbers are positions in the request list, counted from 0, so 2 means ok.wav, the one
  // request that would otherwise be added.
  ctx.in_library = {2};
  const auto counts = add({req(tmp / "in" / "notes.wav"), req(tmp / "in"), req(tmp / "in" / "ok.wav")}, ctx);
  // The two failures are the text file with a sound's extension and the folder given as if it were
  // a file. Neither stops the run, as the third request is still looked at.
  EXPECT_EQ(counts.failed, 2u);
  EXPECT_EQ(counts.skipped_in_library, 1u);
  EXPECT_EQ(*count_scratch_items(*store), 0u);
}

TEST_F(AddPipelineTest, StorageInsideALibraryAddsNothing) {
  make_wav(tmp / "in" / "a.wav", 0.2);
  AddContext ctx;
  // The library root is the whole temporary folder, so the sound is not the problem here: the
  // storage itself counts as lying in a library, and the run stops before any item is made.
  ctx.library_roots = {tmp.path().string()};
  const auto counts = add({req(tmp / "in" / "a.wav")}, ctx);
  ASSERT_TRUE(counts.aborted);
  // The message has to name the library's folder, so that the user can tell which one is in the
  // way.
  EXPECT_NE(counts.aborted->find(tmp.path().string()), std::string::npos);
  EXPECT_EQ(counts.aborted_kind, ScratchAbortKind::Other);
  EXPECT_EQ(*count_scratch_items(*store), 0u);
}

TEST_F(AddPipelineTest, AFailedCopyLeavesNoRowAndStopsWhenItWouldRepeat) {
  make_wav(tmp / "in" / "a.wav", 0.2);
  make_wav(tmp / "in" / "b.wav", 0.2);
  // A file where the next item's folder belongs: the folder cannot be made.
  { std::ofstream(store->files_dir() / "1") << "in the way"; }
  // The first item of an empty store gets id 1, and its folder cannot be made because a file has
  // that name. The same would happen to b.wav, so the run stops instead of counting two failures.
  const auto counts = add({req(tmp / "in" / "a.wav"), req(tmp / "in" / "b.wav")});
  ASSERT_TRUE(counts.aborted);
  EXPECT_EQ(counts.aborted_kind, ScratchAbortKind::Io);
  // Searching backwards from position 0 can only match at the very start, so this tests the
  // prefix. What follows it is left open, since it may differ between systems.
  EXPECT_EQ(counts.aborted->rfind("スクラッチの保存先を用意できませんでした: ", 0), 0u);
  EXPECT_EQ(*count_scratch_items(*store), 0u);
}

TEST(RangeDecision, ClampsCutsAndFallsBack) {
  // An empty cut means the whole file is taken. The fallback flag then tells a range that could
  // not be used from one that simply covers everything.
  struct Case {
    const char* name;
    ExcerptRange asked;
    std::optional<std::uint64_t> length;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> cut;
    bool fallback;
    bool too_long;
  };
  // A cut is at most 10 minutes, 600000 ms, from its start: an open end from 60000 stops at
  // 660000. Only an open end sets too_long; the closed 15-minute range is shortened without it. An
  // end past the sound is first pulled back, so 0-50000 of 10000 becomes 0-10000, the whole file,
  // and needs no cut. A range of 50 ms, or one on an unknown length, falls back.
  const Case cases[] = {
      {"0-500 of 10 s", {0, 500}, 10000, std::pair<std::uint64_t, std::uint64_t>{0, 500}, false, false},
      {"open end on 20 min", {0, std::nullopt}, 1200000, std::pair<std::uint64_t, std::uint64_t>{0, 600000}, false, true},
      {"open end from 1 min on 20 min", {60000, std::nullopt}, 1200000,
       std::pair<std::uint64_t, std::uint64_t>{60000, 660000}, false, true},
      {"closed 15 min range", {0, 900000}, 1200000, std::pair<std::uint64_t, std::uint64_t>{0, 600000}, false, false},
      {"start past the end", {20000, std::nullopt}, 10000, std::nullopt, true, false},
      {"shorter than 100 ms", {5000, 5050}, 10000, std::nullopt, true, false},
      {"the whole short file", {0, std::nullopt}, 3000, std::nullopt, false, false},
      {"end past the end", {0, 50000}, 10000, std::nullopt, false, false},
      {"length unknown", {100, 200}, std::nullopt, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = decide_range(c.asked, c.length);
    // This must stop the test on a mismatch, because the lines below read the cut without asking
    // again whether there is one.
    ASSERT_EQ(d.cut.has_value(), c.cut.has_value());
    if (c.cut) {
      EXPECT_EQ(d.cut->start_ms, c.cut->first);
      EXPECT_EQ(d.cut->end_ms, c.cut->second);
    }
    EXPECT_EQ(d.fallback, c.fallback);
    EXPECT_EQ(d.too_long, c.too_long);
  }
}

TEST_F(AddPipelineTest, ARangeMakesAnExcerptWithItsOwnKey) {
  const fs::path src = tmp / "in" / "door slam.wav";
  make_wav(src, 2.0, "-r 44100 -c 1 -b 16");
  // The third range starts after the 2 s file has ended, so it falls back to the whole file, which
  // the second request has already added. Three requests therefore make two items and one
  // fallback.
  const auto counts = add({req(src, ExcerptRange{1500, 1600}), req(src), req(src, ExcerptRange{5000, 6000})});
  ASSERT_EQ(counts.added.size(), 2u);
  EXPECT_EQ(counts.range_fallback, 1u);
  const fs::path excerpt = copy_of(counts.added[0]);
  EXPECT_EQ(excerpt.filename(), "door slam [1.500-1.600s].wav");
  const auto b = bytes_of(excerpt);
  // In a WAV with a plain 16-byte format chunk the data size stands at byte 40. Here it is 4410
  // frames of 2 bytes, 8820 in all.
  EXPECT_EQ(le32(b, 40), 4410u * 2u);  // 100 ms at 44.1 kHz, 16-bit mono
  // The range is part of the key, after a "#". That is what lets the excerpt and the whole file
  // stand side by side instead of one being taken for the other.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM items WHERE source_key LIKE '%#1500-1600'"), 1);
}

TEST_F(AddPipelineTest, ExcerptsKeepTheSourceSampleFormat) {
  struct Case {
    const char* name;
    const char* file;
    const char* format;
    std::uint16_t bits;
    std::uint16_t tag;  // 1 PCM, 3 float, 0xFFFE extensible
    std::optional<std::uint32_t> mask;
  };
  // Lossless sources keep their bit depth as PCM, while MP3, which has no depth of its own, is
  // written as 32-bit float. Six channels need the extensible header with a speaker mask: 63 is
  // 0x3F, six bits set, one for each channel.
  const Case cases[] = {
      {"24-bit WAV", "a.wav", "-r 48000 -c 2 -b 24", 24, 1, std::nullopt},
      {"float WAV", "f.wav", "-r 48000 -c 2 -b 32 -e floating-point", 32, 3, std::nullopt},
      {"16-bit FLAC", "b.flac", "-r 44100 -c 2 -b 16", 16, 1, std::nullopt},
      {"MP3", "c.mp3", "-r 44100 -c 2", 32, 3, std::nullopt},
      {"16-bit AIFF", "d.aiff", "-r 44100 -c 1 -b 16", 16, 1, std::nullopt},
      {"6 channels", "e.wav", "-r 48000 -c 6 -b 16", 16, 0xFFFE, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = tmp / "fmt" / c.file;
    make_sound(src, c.format, "synth 1 sine 300");
    const auto counts = add({req(src, ExcerptRange{100, 300})});
    ASSERT_EQ(counts.added.size(), 1u);
    const auto b = bytes_of(copy_of(counts.added[0]));
    // More than 44 bytes means there is sound after a plain header, and that the fixed offsets
    // read below lie inside the file.
    ASSERT_GT(b.size(), 44u);
    EXPECT_EQ(le16(b, 20), c.tag);
    EXPECT_EQ(le16(b, 34), c.bits);
    if (c.mask) {
      // Byte 40 is the speaker mask only in an extensible header; in a plain one the data size
      // stands there, so the check is left to the case that has a mask.
      EXPECT_EQ(le32(b, 40), *c.mask);
    }
  }
}

// Companded and ADPCM data is never read as linear PCM (noise reported as
// success): such sources are refused before anything is written.
TEST_F(AddPipelineTest, NonLinearEncodingsAreRefused) {
  // Each refusal carries the reader's words, which the window shows.
  const std::pair<const char*, const char*> encodings[] = {
      {"u-law", "未対応フォーマット: AudioFormat 0x0007 は未対応です"},
      {"a-law", "未対応フォーマット: AudioFormat 0x0006 は未対応です"},
      {"ima-adpcm", "未対応フォーマット: AudioFormat 0x0011 は未対応です"},
  };
  for (const auto& [encoding, reason] : encodings) {
    SCOPED_TRACE(encoding);
    const fs::path src = tmp / "enc" / (std::string(encoding) + ".wav");
    make_sound(src, std::string("-r 8000 -c 1 -e ") + encoding, "synth 1 sine 300");
    // The excerpt and the whole file are both asked for, since one is decoded and the other
    // copied: the refusal must come before the two ways part.
    const auto counts = add({req(src, ExcerptRange{100, 600}), req(src)});
    EXPECT_EQ(counts.failed, 2u);
    EXPECT_TRUE(counts.added.empty());
    ASSERT_EQ(counts.refused.size(), 2u);
    EXPECT_EQ(counts.refused[0].path, src.string());
    EXPECT_EQ(counts.refused[0].reason, reason);
  }
  // Checked once after all the encodings, so a folder left behind by any of them would show.
  EXPECT_TRUE(fs::is_empty(store->files_dir()));
}

TEST_F(AddPipelineTest, AnExcerptPastTheDecodableAudioFailsAndLeavesNoPart) {
  const fs::path src = tmp / "in" / "short.wav";
  make_wav(src, 0.5);
  fs::create_directories(scratch_item_dir(store->root(), 7));
  // The copy step is called directly, because decide_range would pull the end back to 500 ms and
  // the shortfall would never be met. No add has run, so the item's folder is made by hand above.
  auto r = copy_into_scratch(*store, 7, src, "short [0.000-2.000s].wav", ClampedRange{0, 2000});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Failed);
  EXPECT_TRUE(fs::is_empty(scratch_item_dir(store->root(), 7)));
}

TEST_F(AddPipelineTest, CopyNamesAreCutToTheFileNameLimit) {
  const std::string long_stem(300, 'x');
  ScratchAddRequest r = req(tmp / "in" / "a.wav");
  make_wav(tmp / "in" / "a.wav", 0.2);
  r.name = long_stem;
  const auto counts = add({r});
  ASSERT_EQ(counts.added.size(), 1u);
  const std::string name = copy_of(counts.added[0]).filename().string();
  // 250 plus the 5 characters of ".part" makes 255, the usual limit for one file name. The cut
  // falls on the stem, 246 of the 300 letters, so the extension survives.
  EXPECT_EQ(name.size(), 250u);  // room for ".part" while it is written
  EXPECT_EQ(name.substr(name.size() - 4), ".wav");
}

}  // namespace
}  // namespace orvane::domain::scratch

namespace orvane::domain::scratch {
namespace {

// The frames of a WAV copy: its data chunk's size over its block align.
std::uint64_t wav_frames(const std::vector<std::uint8_t>& b) {
  // The chunks begin after the 12 bytes of RIFF, size and WAVE. Each step passes the 8-byte chunk
  // header, the body and a pad byte when the size is odd: a 16-byte format chunk at 12 puts the
  // next chunk at 12 + 8 + 16 = 36.
  for (std::size_t at = 12; at + 8 <= b.size(); at += 8 + le32(b, at + 4) + (le32(b, at + 4) & 1)) {
    if (std::string(b.begin() + at, b.begin() + at + 4) == "data") return le32(b, at + 4) / le16(b, 32);
  }
  // No data chunk counts as no frames, which then fails the caller's comparison.
  return 0;
}

// A file whose header counts less than it decodes is listed as long as it
// decodes, and an excerpt from past the header's count runs to that end.
TEST_F(AddPipelineTest, ACompressedSourceIsAsLongAsItDecodes) {
  orvane::testing::TempDir made;
  for (const auto& f : orvane::testing::length_fixtures(made, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    // The duration is read without naming an item, so the table must hold only the row of the file
    // at hand.
    exec("DELETE FROM items");
    const auto whole = add({req(f.path)});
    ASSERT_EQ(whole.added.size(), 1u);
    EXPECT_EQ(scalar("SELECT duration_ms FROM items"), static_cast<std::int64_t>(f.frames * 1000 / 44100));
    // The start lies 4410 frames, 100 ms at 44.1 kHz, after the end that the header gives. If the
    // header's count were believed, the range would begin past the end and fall back to the whole
    // file.
    const std::uint64_t start_ms = (f.header + 4410) * 1000 / 44100;
    const auto excerpt = add({req(f.path, ExcerptRange{start_ms, std::nullopt})});
    ASSERT_EQ(excerpt.added.size(), 1u);
    // Ranges are whole milliseconds: the excerpt ends at the sound's last one.
    const std::uint64_t end_ms = f.frames * 1000 / 44100;
    // A millisecond is 44.1 frames, so a whole number of them seldom gives a whole number of
    // frames; one frame of rounding is allowed.
    EXPECT_NEAR(double(wav_frames(bytes_of(copy_of(excerpt.added[0])))), (end_ms - start_ms) * 44.1, 1.0);
  }
}

// A raw AAC stream of a few frames is listed as long as is left after the
// usual priming; one of its priming alone is refused.
TEST_F(AddPipelineTest, AShortAdtsStreamIsWhatIsLeftAfterItsPriming) {
  orvane::testing::TempDir made;
  for (const auto& f : orvane::testing::adts_length_fixtures(made, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    exec("DELETE FROM items");
    const auto whole = add({req(f.path)});
    // No frames left means the stream is nothing but priming, so there is no row whose duration
    // could be read.
    if (f.frames == 0) {
      EXPECT_TRUE(whole.added.empty());
      continue;
    }
    ASSERT_EQ(whole.added.size(), 1u);
    EXPECT_EQ(scalar("SELECT duration_ms FROM items"), static_cast<std::int64_t>(f.frames * 1000 / 44100));
  }
}

// The Scratch's disk with room for a file's copy but not for its records:
// the add is refused as a full disk before it writes anything, as `show
// similar` refuses the same file; with room for both, both go ahead.
TEST(ScratchRoom, AnAddWhoseCopyFitsButNotItsRecordsIsRefusedBeforeItWrites) {
  // The source lies outside the small disk, so only the copy and its records take up room there.
  orvane::testing::TempDir outside;
  const fs::path src = outside.path() / "tick.wav";
  make_wav(src, 0.05);
  const auto size = fs::file_size(src);
  struct Case {
    const char* name;
    std::uint64_t spare;  // free beyond the copy
    bool room;
  };
  const Case cases[] = {{"100 KiB beside the copy", 100 * 1024, false}, {"1 MiB beside the copy", 1024 * 1024, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::SmallTmpfs disk(8 * 1024 * 1024);
    if (!disk.mounted()) ORVANE_SKIP_WITHOUT_CAPABILITY("cannot mount a tmpfs (not root)");
    auto opened = open_scratch_store(disk / "scratch");
    ASSERT_TRUE(opened) << opened.error().display();
    auto& store = **opened;
    // The disk is filled after the store is opened, so that the files the store makes for itself
    // do not eat into the spare room of the case.
    disk.fill(size + c.spare);
    EXPECT_EQ(scratch_disk_has_room(store, size), c.room);
    ScratchAddRequest r;
    r.path = src.string();
    auto counts = add_scratch_items(store, {r}, {});
    ASSERT_TRUE(counts) << counts.error().display();
    if (c.room) {
      EXPECT_EQ(counts->added.size(), 1u);
      EXPECT_FALSE(counts->aborted);
    } else {
      EXPECT_TRUE(counts->added.empty());
      EXPECT_EQ(counts->aborted_kind, ScratchAbortKind::DiskFull);
      // The room is checked before the item's folder is made, so not even an empty folder is left.
      EXPECT_TRUE(fs::is_empty(store.files_dir()));
    }
  }
}

}  // namespace
}  // namespace orvane::domain::scratch
