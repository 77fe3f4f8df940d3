/*
 * Fills AudioMetadata records by hand, with no file involved, and checks the key and value strings
 * that metadata_to_rows makes of them. Numbers and booleans become plain text, while lists and
 * nested records become JSON. Tests of values look rows up by key through rows_of; those of order
 * and emptiness use the returned rows directly, since a map sorts its keys itself. JSON is
 * compared as text, so key order and number spelling count too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "audio_core/audio_metadata.h"

namespace orvane::audio_core {
namespace {

std::map<std::string, std::string> rows_of(const AudioMetadata& m) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : metadata_to_rows(m)) out[k] = v;
  return out;
}

TEST(MetadataRows, EmptyRecordGivesNoRows) {
  EXPECT_TRUE(metadata_to_rows(AudioMetadata{}).empty());
}

TEST(MetadataRows, TextNumbersAndBooleans) {
  AudioMetadata m;
  m.title = "";
  m.artist = "  ";
  m.compilation = false;
  // Zero and false are values once set, so they give rows; among the fields set here only the
  // empty title is left out.
  m.track_number = 0;
  m.album = "雨音";
  const auto rows = rows_of(m);
  EXPECT_FALSE(rows.count("title")) << "empty text gives no row";
  EXPECT_EQ(rows.at("artist"), "  ") << "text is stored untrimmed";
  EXPECT_EQ(rows.at("compilation"), "false");
  EXPECT_EQ(rows.at("trackNumber"), "0");
  EXPECT_EQ(rows.at("album"), "雨音");
}

TEST(MetadataRows, SomeKeysAreNeverStored) {
  AudioMetadata m;
  m.bpm = 120;
  m.comment = "c";
  m.composer = "c";
  m.producer = "p";
  m.lyrics = "l";
  m.initial_key = "Am";
  EXPECT_TRUE(metadata_to_rows(m).empty());
}

TEST(MetadataRows, RowsAreSortedByKeyBytes) {
  AudioMetadata m;
  // Set after artist yet expected before it, since "l" sorts before "r": rows in field-setting
  // order would fail.
  m.artist = "a";
  m.album_artist = "b";
  m.encoded_by = "e";
  m.disc_number = 1;
  m.keywords = "k";
  m.ixml = "<BWFXML/>";
  std::vector<std::string> keys;
  for (auto& [k, v] : metadata_to_rows(m)) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"albumArtist", "artist", "discNumber", "encodedBy",
                                            "ixml", "keywords"}));
}

TEST(MetadataRows, StructuredValuesAreCompactSortedJson) {
  AudioMetadata m;
  m.loops.push_back({LoopType::Pingpong, 10, 20, 0});
  // The four range limits all differ, so swapped low and high or key and velocity fields would
  // show.
  m.instrument = InstrumentInfo{60, -5, -3, 0, 127, 1, 126};
  m.markers.push_back({1, 100, "a\"b\n", std::nullopt});
  // An absent name leaves its key out instead of writing null.
  m.markers.push_back({2, 200, std::nullopt, std::nullopt});
  m.unknown_chunks.push_back({{'a', 'b', 'c', 'd'}, ChunkSource::Aiff, {1, 255}});
  const auto rows = rows_of(m);
  EXPECT_EQ(rows.at("loops"), R"([{"end":20,"loopType":"pingpong","playCount":0,"start":10}])");
  EXPECT_EQ(
      rows.at("instrument"),
      R"({"fineTune":-5,"gain":-3,"keyHigh":127,"keyLow":0,"rootNote":60,"velocityHigh":126,"velocityLow":1})");
  EXPECT_EQ(rows.at("markers"),
            R"([{"id":1,"name":"a\"b\n","position":100},{"id":2,"position":200}])");
  EXPECT_EQ(rows.at("unknownChunks"),
            R"([{"data":[1,255],"id":[97,98,99,100],"sourceFormat":"aiff"}])");
}

TEST(MetadataRows, BroadcastWithLoudnessAndWithout) {
  AudioMetadata m;
  m.broadcast = BroadcastInfo{};
  m.broadcast->description = "rain";
  m.broadcast->time_reference = 48000;
  m.broadcast->version = 2;
  // Inside the object empty texts are kept, unlike top-level ones, but absent loudness has no key.
  EXPECT_EQ(
      rows_of(m).at("broadcast"),
      R"({"date":"","description":"rain","originator":"","originatorReference":"","time":"","timeReference":48000,"version":2})");
  // JSON has no NaN or infinity, so both become null. 0.1f is widened to double, hence
  // 0.10000000149011612.
  m.broadcast->loudness = LoudnessInfo{-23.0f, 0.1f, std::nanf(""), 1.5f, -INFINITY};
  EXPECT_NE(
      rows_of(m)
          .at("broadcast")
          .find(
              R"("loudness":{"maxMomentary":1.5,"maxShortTerm":null,"maxTruePeak":null,"range":0.10000000149011612,"value":-23.0})"),
      std::string::npos)
      << rows_of(m).at("broadcast");
}

TEST(MetadataRows, TextThatIsNotUtf8GivesNoRows) {
  AudioMetadata m;
  m.title = "ok";
  // The byte FF never occurs in UTF-8. One such text costs the record all its rows, the valid
  // title included.
  m.artist = std::string("\xFF\xFE", 2);
  EXPECT_TRUE(metadata_to_rows(m).empty());
}

}  // namespace
}  // namespace orvane::audio_core
