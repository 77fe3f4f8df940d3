// The stored form of the metadata record: a JSON object whose members (and
// those of every nested object) are sorted by key bytes, flattened into one
// row per member. Lists and records stay compact JSON inside their row.
#include "audio_core/audio_metadata.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "read/private_table.h"

namespace orvane::audio_core {
namespace {

using Json = nlohmann::json;  // std::map underneath: members in byte order of the key

constexpr std::string_view kLog = "orvane::domain::library";

// NaN and infinity become null. At the top level metadata_to_rows drops a null member, but inside
// a nested object such as loudness it stays in the row as null. Widening to double shows the
// float's real value: 0.1f is written with digits starting 0.1000000014.
Json float_json(float v) {
  if (!std::isfinite(v)) return nullptr;
  return static_cast<double>(v);
}

// Bytes become a list of numbers, so {1, 255} gives [1,255]. Raw bytes in a JSON string could be
// invalid UTF-8 and make dump() throw.
Json bytes_json(const std::uint8_t* data, std::size_t size) {
  Json a = Json::array();
  for (std::size_t i = 0; i < size; ++i) a.push_back(static_cast<unsigned>(data[i]));
  return a;
}

const char* loop_type_name(LoopType t) {
  switch (t) {
    case LoopType::Forward:
      return "forward";
    case LoopType::Pingpong:
      return "pingpong";
    case LoopType::Backward:
      return "backward";
  }
  // A value outside the enumerators is stored as a forward loop.
  return "forward";
}

// Members assigned without a condition are kept even when empty, since metadata_to_rows filters
// just the top level: an empty description stays as "" inside the broadcast row.
Json broadcast_json(const BroadcastInfo& b) {
  Json o = Json::object();
  o["description"] = b.description;
  o["originator"] = b.originator;
  o["originatorReference"] = b.originator_reference;
  o["date"] = b.date;
  o["time"] = b.time;
  o["timeReference"] = b.time_reference;
  o["version"] = b.version;
  if (b.umid) o["umid"] = bytes_json(b.umid->data(), b.umid->size());
  if (b.loudness) {
    const LoudnessInfo& l = *b.loudness;
    o["loudness"] = Json{{"value", float_json(l.value)},
                         {"range", float_json(l.range)},
                         {"maxTruePeak", float_json(l.max_true_peak)},
                         {"maxMomentary", float_json(l.max_momentary)},
                         {"maxShortTerm", float_json(l.max_short_term)}};
  }
  if (b.coding_history) o["codingHistory"] = *b.coding_history;
  return o;
}

// Builds the whole record, including members that never_stored later holds back. An absent
// optional or an empty list makes no key at all. The order of the calls does not affect the rows,
// as the map sorts by key.
Json record_json(const AudioMetadata& m) {
  Json o = Json::object();
  auto text = [&](const char* key, const std::optional<std::string>& v) {
    if (v) o[key] = *v;
  };
  auto number = [&](const char* key, const std::optional<std::uint32_t>& v) {
    if (v) o[key] = *v;
  };
  text("title", m.title);
  text("artist", m.artist);
  text("album", m.album);
  text("copyright", m.copyright);
  text("comment", m.comment);
  text("creationDate", m.creation_date);
  text("genre", m.genre);
  text("software", m.software);
  number("trackNumber", m.track_number);
  number("trackTotal", m.track_total);
  number("discNumber", m.disc_number);
  number("discTotal", m.disc_total);
  text("albumArtist", m.album_artist);
  text("composer", m.composer);
  text("lyricist", m.lyricist);
  text("performer", m.performer);
  text("conductor", m.conductor);
  text("arranger", m.arranger);
  text("producer", m.producer);
  text("engineer", m.engineer);
  text("technician", m.technician);
  text("encodedBy", m.encoded_by);
  text("publisher", m.publisher);
  text("label", m.label);
  text("isrc", m.isrc);
  text("language", m.language);
  text("license", m.license);
  if (m.bpm) o["bpm"] = float_json(*m.bpm);
  text("initialKey", m.initial_key);
  text("mood", m.mood);
  text("grouping", m.grouping);
  if (m.compilation) o["compilation"] = *m.compilation;
  text("keywords", m.keywords);
  text("description", m.description);
  text("lyrics", m.lyrics);
  text("organization", m.organization);
  text("location", m.location);
  text("contact", m.contact);
  text("subject", m.subject);
  text("sourceMedia", m.source_media);
  text("archiveLocation", m.archive_location);
  text("commissioned", m.commissioned);
  text("cropped", m.cropped);
  text("dimensions", m.dimensions);
  text("dotsPerInch", m.dots_per_inch);
  text("lightness", m.lightness);
  text("originalMedium", m.original_medium);
  text("paletteSetting", m.palette_setting);
  text("sourceForm", m.source_form);
  if (!m.markers.empty()) {
    Json a = Json::array();
    for (const CueMarker& c : m.markers) {
      // A braced list whose elements are all pairs starting with a string becomes a JSON object,
      // not an array of arrays. Optional members are added afterwards so that an absent name
      // leaves no key.
      Json e = {{"id", c.id}, {"position", c.position}};
      if (c.name) e["name"] = *c.name;
      if (c.text) e["text"] = *c.text;
      a.push_back(std::move(e));
    }
    o["markers"] = std::move(a);
  }
  if (!m.loops.empty()) {
    Json a = Json::array();
    for (const SampleLoop& l : m.loops) {
      a.push_back({{"loopType", loop_type_name(l.loop_type)},
                   {"start", l.start},
                   {"end", l.end},
                   {"playCount", l.play_count}});
    }
    o["loops"] = std::move(a);
  }
  if (m.instrument) {
    const InstrumentInfo& i = *m.instrument;
    o["instrument"] = {{"rootNote", i.root_note},
                       {"fineTune", i.fine_tune},
                       {"gain", i.gain},
                       {"keyLow", i.key_low},
                       {"keyHigh", i.key_high},
                       {"velocityLow", i.velocity_low},
                       {"velocityHigh", i.velocity_high}};
  }
  if (m.broadcast) o["broadcast"] = broadcast_json(*m.broadcast);
  text("ixml", m.ixml);
  if (!m.unknown_chunks.empty()) {
    Json a = Json::array();
    for (const RawChunk& c : m.unknown_chunks) {
      // The id is written as bytes too, so one that is not valid text cannot make the record fail
      // to serialize. A source other than Wav is labelled "aiff".
      a.push_back({{"id", bytes_json(c.id.data(), c.id.size())},
                   {"sourceFormat", c.source_format == ChunkSource::Wav ? "wav" : "aiff"},
                   {"data", bytes_json(c.data.data(), c.data.size())}});
    }
    o["unknownChunks"] = std::move(a);
  }
  return o;
}

// Compared with top-level keys, so the spelling must match the one in record_json ("initialKey",
// not initial_key). A member of the same name inside a nested object would not be held back.
bool never_stored(std::string_view key) {
  return key == "bpm" || key == "lyrics" || key == "comment" || key == "composer" ||
         key == "producer" || key == "initialKey";
}

}  // namespace

// Failure is logged and gives an empty list, which a caller cannot tell from metadata with nothing
// to store.
std::vector<std::pair<std::string, std::string>> metadata_to_rows(const AudioMetadata& metadata) {
  Json record;
  try {
    // The trial dump covers the whole record, so one string with invalid UTF-8 means no rows at
    // all, not a partial set. It also lets the dump() calls in the loop below run outside the try
    // block.
    record = record_json(metadata);
    // Text that is not UTF-8 cannot be stored; find out before writing rows.
    (void)record.dump();
  } catch (const std::exception& e) {
    warn_or_defer(kLog, fmt::format("AudioMetadata serialize failed (flatten skipped): {}", e.what()));
    return {};
  }
  if (!record.is_object()) {
    warn_or_defer(kLog, "AudioMetadata serialize did not produce an object");
    return {};
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& [key, value] : record.items()) {
    if (never_stored(key) || value.is_null()) continue;
    if (value.is_boolean()) {
      rows.emplace_back(key, value.get<bool>() ? "true" : "false");
    } else if (value.is_number()) {
      rows.emplace_back(key, value.dump());
    } else if (value.is_string()) {
      // Strings go in raw, without JSON quotes or escapes, so a row does not show its type: a
      // title of "7" and a trackNumber of 7 both store 7. An empty string makes no row, the same
      // as an absent one.
      const auto& s = value.get_ref<const std::string&>();
      if (!s.empty()) rows.emplace_back(key, s);
    } else if (!value.empty()) {
      // Lists and objects keep their JSON form: one marker with id 1, name A and position 4410
      // gives [{"id":1,"name":"A","position":4410}] under the key markers.
      rows.emplace_back(key, value.dump());
    }
  }
  return rows;
}

}  // namespace orvane::audio_core
