#pragma once
// The metadata record read from an audio file (text tags, numbers, markers,
// loops, instrument and broadcast data, iXML, raw chunks) and its stored form:
// key/value rows whose names and value encodings are a stored format.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::audio_core {

struct CueMarker {
  std::uint32_t id = 0;
  std::uint64_t position = 0;  // sample frame from the start of the audio data
  std::optional<std::string> name;
  std::optional<std::string> text;
};

enum class LoopType : std::uint8_t { Forward = 0, Pingpong = 1, Backward = 2 };

struct SampleLoop {
  LoopType loop_type = LoopType::Forward;
  std::uint64_t start = 0;  // frames
  std::uint64_t end = 0;    // frames, as the file gives it
  std::uint32_t play_count = 0;
};

struct InstrumentInfo {
  std::uint8_t root_note = 0;
  std::int8_t fine_tune = 0;  // cents
  std::int16_t gain = 0;      // as stored
  std::uint8_t key_low = 0;
  std::uint8_t key_high = 127;
  std::uint8_t velocity_low = 0;
  std::uint8_t velocity_high = 127;
};

struct LoudnessInfo {
  float value = 0;
  float range = 0;
  float max_true_peak = 0;
  float max_momentary = 0;
  float max_short_term = 0;
};

struct BroadcastInfo {
  std::string description;
  std::string originator;
  std::string originator_reference;
  std::string date;
  std::string time;
  std::uint64_t time_reference = 0;
  std::uint16_t version = 0;
  std::optional<std::vector<std::uint8_t>> umid;
  std::optional<LoudnessInfo> loudness;
  std::optional<std::string> coding_history;
};

enum class ChunkSource : std::uint8_t { Wav = 0, Aiff = 1 };

struct RawChunk {
  std::array<std::uint8_t, 4> id{};
  ChunkSource source_format = ChunkSource::Wav;
  std::vector<std::uint8_t> data;
};

struct AudioMetadata {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> copyright;
  std::optional<std::string> comment;
  std::optional<std::string> creation_date;
  std::optional<std::string> genre;
  std::optional<std::string> software;
  std::optional<std::uint32_t> track_number;
  std::optional<std::uint32_t> track_total;
  std::optional<std::uint32_t> disc_number;
  std::optional<std::uint32_t> disc_total;
  std::optional<std::string> album_artist;
  std::optional<std::string> composer;
  std::optional<std::string> lyricist;
  std::optional<std::string> performer;
  std::optional<std::string> conductor;
  std::optional<std::string> arranger;
  std::optional<std::string> producer;
  std::optional<std::string> engineer;
  std::optional<std::string> technician;
  std::optional<std::string> encoded_by;
  std::optional<std::string> publisher;
  std::optional<std::string> label;
  std::optional<std::string> isrc;
  std::optional<std::string> language;
  std::optional<std::string> license;
  std::optional<float> bpm;
  std::optional<std::string> initial_key;
  std::optional<std::string> mood;
  std::optional<std::string> grouping;
  std::optional<bool> compilation;
  std::optional<std::string> keywords;
  std::optional<std::string> description;
  std::optional<std::string> lyrics;
  std::optional<std::string> organization;
  std::optional<std::string> location;
  std::optional<std::string> contact;
  std::optional<std::string> subject;
  std::optional<std::string> source_media;
  std::optional<std::string> archive_location;
  std::optional<std::string> commissioned;
  std::optional<std::string> cropped;
  std::optional<std::string> dimensions;
  std::optional<std::string> dots_per_inch;
  std::optional<std::string> lightness;
  std::optional<std::string> original_medium;
  std::optional<std::string> palette_setting;
  std::optional<std::string> source_form;
  std::vector<CueMarker> markers;
  std::vector<SampleLoop> loops;
  std::optional<InstrumentInfo> instrument;
  std::optional<BroadcastInfo> broadcast;
  std::optional<std::string> ixml;
  std::vector<RawChunk> unknown_chunks;
};

// The rows stored for one file, sorted by key bytes. Keys are the stored names
// ("title", "creationDate", "albumArtist", ...); lists and records are compact
// JSON. bpm, lyrics, comment, composer, producer and initialKey are never
// stored. Never fails: a record that cannot be serialised (text that is not
// UTF-8) logs a WARN and gives no rows. Any thread.
std::vector<std::pair<std::string, std::string>> metadata_to_rows(const AudioMetadata& metadata);

}  // namespace orvane::audio_core
