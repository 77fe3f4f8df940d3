/*
 * Generates a folder tree of tagged audio files in mixed formats, the same for the same count on
 * the same toolchain. It works in two stages: external encoders first make a small pool of
 * variants from noise, then a loop writes the requested number of files from that pool and from
 * WAV headers built in memory. Tags are drawn as plain key and value pairs, and a separate writer
 * for each container turns them into bytes. Random generators are passed by reference and advance
 * with every draw, so adding, removing or reordering draws changes the text that follows.
 */
#pragma once
// A sound-effects library as the first-scan benchmark reads it: WAV (16- and
// 24-bit, some with a broadcast description), MP3 with ID3v2, FLAC, M4A and
// Ogg Vorbis, of varied lengths, rates and channel counts, in nested folders,
// with tags that differ from file to file (count, length, Japanese text).
//
// WAV files are written whole here and MP3 and FLAC files get their own tag
// block on a shared audio body, so every one of them carries its own text; M4A
// and Ogg come from a pool of variants made with ffmpeg and oggenc, each with
// tags of its own.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orvane::bench {

namespace corpus_detail {

namespace fs = std::filesystem;
using Tags = std::vector<std::pair<std::string, std::string>>;

inline const std::vector<std::string>& categories() {
  static const std::vector<std::string> v = {
      "AMBIENCE", "DOORS", "FOOTSTEPS", "IMPACTS", "WHOOSHES", "WATER", "WIND", "VEHICLES",
      "WEAPONS", "UI", "CREATURES", "MACHINES", "FOLEY", "GLASS", "METAL", "WOOD", "FIRE",
      "ELECTRICITY", "CROWDS", "BIRDS"};
  return v;
}
inline const std::vector<std::string>& words() {
  static const std::vector<std::string> v = {
      "slam", "creak", "heavy", "light", "distant", "close", "perspective", "wooden", "metal",
      "gravel", "concrete", "snow", "splash", "drip", "rumble", "hiss", "sweep", "pass by",
      "interior", "exterior", "night", "morning", "rain", "thunder", "engine", "idle", "rev",
      "servo", "beep", "click", "swish", "impact", "debris", "shatter", "crackle", "hum",
      "buzz", "chirp", "growl", "roar", "whisper", "murmur", "applause", "tone", "loop",
      "ドア", "足音", "水滴", "風", "衝撃", "木製", "金属", "遠い", "近い", "雨"};
  return v;
}

// The list must not be empty, since size() - 1 would wrap around to a huge upper bound.
inline std::string pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

// Both bounds are inclusive. An entry such as "pass by" counts as one word although it holds a
// space.
inline std::string phrase(std::mt19937& rng, int min_words, int max_words) {
  std::string out;
  const int n = std::uniform_int_distribution<int>(min_words, max_words)(rng);
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += pick(rng, words());
  }
  return out;
}

// Title, artist and the rest: from two fields to a dozen, some long.
inline Tags tags_for(std::mt19937& rng, std::size_t index) {
  // Title and artist are always there, with title first, which wav_head relies on; seven more
  // fields are each left to chance, so a file has two to nine. A draw below 8 out of 0 to 9 gives
  // a comment to about 80% of files. The index sets the numbers: for index 100 the title ends in
  // 3, the artist is the first name, an album would be Vol. 5 and a date 2017.
  Tags t;
  const std::string category = pick(rng, categories());
  t.emplace_back("title", category + " " + phrase(rng, 1, 5) + " " + std::to_string(index % 97));
  t.emplace_back("artist", std::vector<std::string>{"Foley team", "Field recordist", "Orvane SFX",
                                                    "効果音スタジオ", "Studio B"}[index % 5]);
  std::uniform_int_distribution<int> coin(0, 9);
  if (coin(rng) < 8) t.emplace_back("comment", phrase(rng, 4, 30));
  if (coin(rng) < 7) t.emplace_back("genre", category);
  if (coin(rng) < 6) t.emplace_back("album", category + " Library Vol. " + std::to_string(1 + index % 12));
  if (coin(rng) < 5) t.emplace_back("date", std::to_string(1998 + index % 27));
  if (coin(rng) < 4) t.emplace_back("keywords", phrase(rng, 3, 12));
  if (coin(rng) < 3) t.emplace_back("copyright", "(c) Orvane Sound " + std::to_string(2000 + index % 25));
  if (coin(rng) < 3) t.emplace_back("encoder", "recorder v" + std::to_string(index % 9));
  return t;
}

// Lowest byte first, as RIFF and the lengths inside Vorbis comments need: 44100 is 0xAC44 and
// becomes 44 AC 00 00.
inline std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
          static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}
inline std::string le16(std::uint16_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>((v >> 24) & 0xff), static_cast<char>((v >> 16) & 0xff),
          static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
}
// ID3v2 sizes use seven bits in each byte and keep the top bit clear, so that a size cannot look
// like an MPEG sync pattern. 200 is 1 * 128 + 72 and becomes 00 00 01 48 in hex. Values must stay
// below 2^28, as higher bits are dropped.
inline std::string syncsafe(std::uint32_t v) {
  return {static_cast<char>((v >> 21) & 0x7f), static_cast<char>((v >> 14) & 0x7f),
          static_cast<char>((v >> 7) & 0x7f), static_cast<char>(v & 0x7f)};
}

// RIFF chunks start at even offsets, so an odd body gets a zero byte that its size field does not
// count. A body of 9 bytes is stored with size 9 and takes 8 + 9 + 1 = 18 bytes.
inline std::string riff_chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2) out += '\0';
  return out;
}

// The head of a PCM WAV of `frames` frames: a LIST/INFO chunk, sometimes a
// broadcast-wave description, and the data chunk's header. The samples are
// left to a hole (see write_sparse): a scan reads headers, and a library of
// real lengths would not fit on the disk otherwise.
inline std::string wav_head(std::mt19937& rng, const Tags& tags, int bits, std::uint32_t rate,
                            int channels, std::uint32_t frames, std::size_t& total_size) {
  // Bytes in one sample. Times the channels it gives the frame size, and times the rate the bytes
  // per second: 24-bit stereo at 48,000 Hz has 6-byte frames and 288,000 bytes per second.
  const int bytes = bits / 8;
  std::string fmt = le16(1) + le16(static_cast<std::uint16_t>(channels)) + le32(rate) +
                    le32(rate * static_cast<std::uint32_t>(channels * bytes)) +
                    le16(static_cast<std::uint16_t>(channels * bytes)) + le16(static_cast<std::uint16_t>(bits));
  std::string info = "INFO";
  static const std::vector<std::pair<std::string, std::string>> ids = {
      {"title", "INAM"}, {"artist", "IART"}, {"comment", "ICMT"}, {"genre", "IGNR"},
      {"album", "IPRD"}, {"date", "ICRD"},   {"keywords", "IKEY"}, {"copyright", "ICOP"},
      {"encoder", "ISFT"}};
  // Entries follow the order of the tags, and a key without an INFO id would be left out. The
  // closing zero byte is part of the value and is counted in the chunk's size.
  for (const auto& [key, value] : tags) {
    for (const auto& [k, id] : ids) {
      if (k == key) info += riff_chunk(id, value + '\0');
    }
  }
  std::string body = riff_chunk("fmt ", fmt);
  // About one file in three gets a description. The phrase is drawn only then, so this branch also
  // decides how far rng has moved on.
  if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
    // 602 bytes is the fixed part of a bext chunk. Both replacements put in as many bytes as they
    // take out, so later fields keep their offsets; the description stops at 255 bytes to leave a
    // zero at the end of its 256-byte field.
    std::string bext(602, '\0');
    const std::string description = tags.front().second + ", " + phrase(rng, 2, 10);
    bext.replace(0, std::min<std::size_t>(255, description.size()), description.substr(0, 255));
    bext.replace(256, 6, "Orvane");
    body += riff_chunk("bext", bext);
  }
  body += riff_chunk("LIST", info);
  // The product is taken before the mask, which rounds it down to an even size so that the data
  // chunk needs no pad byte. 24-bit mono with 17,641 frames would be 52,923 bytes and becomes
  // 52,922.
  const std::size_t data = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels * bytes) & ~std::size_t{1};
  const std::string head = body + "data" + le32(static_cast<std::uint32_t>(data));
  // The whole file's size, samples included, for the caller to extend the file to. The RIFF size
  // below is 8 less, because it leaves out its own id and size field.
  total_size = 12 + head.size() + data;
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + head.size() + data)) + "WAVE" + head;
}

// An ID3v2.4 tag in UTF-8.
inline std::string id3v2(const Tags& tags) {
  std::string frames;
  // The size covers the payload without the 10-byte frame header; the two zero bytes are the
  // frame's flags.
  auto frame = [&](const std::string& id, const std::string& payload) {
    frames += id + syncsafe(static_cast<std::uint32_t>(payload.size())) + std::string(2, '\0') + payload;
  };
  // Each payload opens with byte 3, which marks UTF-8. A comment also needs a language and a
  // description, here empty and ended by a zero byte; keys without a frame of their own become
  // TXXX with the key as description. "eng" is a separate literal because its e would otherwise be
  // read as part of the hex escape.
  for (const auto& [key, value] : tags) {
    if (key == "title") frame("TIT2", "\x03" + value);
    else if (key == "artist") frame("TPE1", "\x03" + value);
    else if (key == "album") frame("TALB", "\x03" + value);
    else if (key == "genre") frame("TCON", "\x03" + value);
    else if (key == "date") frame("TDRC", "\x03" + value);
    else if (key == "copyright") frame("TCOP", "\x03" + value);
    else if (key == "encoder") frame("TSSE", "\x03" + value);
    else if (key == "comment") frame("COMM", std::string("\x03") + "eng" + '\0' + value);
    else frame("TXXX", "\x03" + key + '\0' + value);
  }
  // The length 6 is given explicitly, since the literal holds zero bytes and would otherwise end
  // after the version number.
  return std::string("ID3\x04\x00\x00", 6) + syncsafe(static_cast<std::uint32_t>(frames.size())) + frames;
}

// The FLAC file `body` with its comment block replaced by `tags`.
inline std::string flac_with_tags(const std::string& body, const Tags& tags) {
  // Anything without the FLAC marker is returned as it came, without the tags.
  if (body.size() < 4 || body.compare(0, 4, "fLaC") != 0) return body;
  std::string out = "fLaC";
  std::size_t pos = 4;
  bool last = false;
  // Walks the metadata blocks. Each has a 4-byte header: the top bit of the first byte marks the
  // last block, the other seven bits give the type, and three big-endian bytes give the length.
  // After the loop pos stands at the first audio frame.
  while (!last && pos + 4 <= body.size()) {
    const auto header = static_cast<unsigned char>(body[pos]);
    last = (header & 0x80) != 0;
    const std::size_t length = (static_cast<std::size_t>(static_cast<unsigned char>(body[pos + 1])) << 16) |
                               (static_cast<std::size_t>(static_cast<unsigned char>(body[pos + 2])) << 8) |
                               static_cast<unsigned char>(body[pos + 3]);
    const int type = header & 0x7f;
    if (type != 4 && type != 1) {  // keep all but the comments and the padding
      // Writing the bare type clears the last-block bit, because the new comment block will
      // follow. The copied 3 + length bytes are the length field and the block's content; the
      // order is kept, so STREAMINFO stays first.
      out += static_cast<char>(type);
      out += body.substr(pos + 1, 3 + length);
    }
    pos += 4 + length;
  }
  // Vorbis comments count in little-endian, unlike the block header around them. "TITLE=Rain" is
  // stored with length 5 + 1 + 4 = 10.
  std::string comments = le32(6) + "Orvane" + le32(static_cast<std::uint32_t>(tags.size()));
  for (const auto& [key, value] : tags) {
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    comments += le32(static_cast<std::uint32_t>(upper.size() + 1 + value.size())) + upper + "=" + value;
  }
  // Type 4 with the last-block bit set, so a decoder expects audio right after it. The length
  // field has three bytes, hence the dropped first byte of be32.
  out += static_cast<char>(0x80 | 4);
  out += be32(static_cast<std::uint32_t>(comments.size())).substr(1);
  out += comments;
  return out + body.substr(pos);
}

// A file that cannot be opened gives an empty string.
inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Makes one shell word of any text. A single quote closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
inline std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool run(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "failed: %s\n", command.c_str());
  return false;
}

struct Variant {
  fs::path path;
  std::string kind;
};

}  // namespace corpus_detail

// Writes `files` files under `root` (folders two levels deep); `work` holds the
// variants. False when a tool failed.
inline bool make_mixed_corpus(const std::filesystem::path& work, const std::filesystem::path& root,
                              std::size_t files) {
  using namespace corpus_detail;
  constexpr int kVariants = 24;
  const fs::path t = work / "variants";
  fs::create_directories(t);
  // A fixed seed, so the variants' tags repeat from run to run.
  std::mt19937 rng(20261218);
  const double lengths[] = {0.4, 1.0, 2.5, 6.0};
  const int rates[] = {44100, 48000, 96000};
  std::vector<Variant> mp3, flac, m4a, ogg;
  // The remainders mix the settings: variant 5 is 1.0 s at 96,000 Hz in stereo. The first failing
  // tool ends the whole generation, leaving the files made so far in place.
  for (int v = 0; v < kVariants; ++v) {
    const double seconds = lengths[v % 4];
    const int rate = rates[v % 3];
    const int channels = 1 + v % 2;
    const std::string src = (t / ("src" + std::to_string(v) + ".wav")).string();
    if (!run("ffmpeg -v error -y -f lavfi -i anoisesrc=duration=" + std::to_string(seconds) +
             ":sample_rate=" + std::to_string(rate) + ":amplitude=0.2 -ac " + std::to_string(channels) + " " + src))
      return false;
    Tags tags = tags_for(rng, static_cast<std::size_t>(v));
    // The same tags in two spellings, for ffmpeg's M4A and for oggenc. MP3 and FLAC are encoded
    // without them, as each generated file gets its own tag block later.
    std::string ff;
    for (const auto& [k, value] : tags) ff += " -metadata " + quoted(k + "=" + value);
    std::string vc;
    for (const auto& [k, value] : tags) vc += " -c " + quoted(k + "=" + value);
    const std::string stem = (t / ("v" + std::to_string(v))).string();
    // MP3 goes no higher than 48,000 Hz, so the 96,000 Hz sources are brought down. lame takes the
    // rate in kHz.
    const int lame_rate = rate > 48000 ? 48000 : rate;
    if (!run("lame --quiet -V " + std::to_string(v % 7) + " --resample " + std::to_string(lame_rate / 1000.0) +
             " " + src + " " + stem + ".mp3") ||
        !run("flac -s -f " + src + " -o " + stem + ".flac") ||
        !run("ffmpeg -v error -y -i " + src + " -c:a aac -b:a " + std::to_string(96 + 32 * (v % 4)) + "k" + ff +
             " " + stem + ".m4a") ||
        !run("oggenc -Q -q " + std::to_string(2 + v % 5) + vc + " -o " + stem + ".ogg " + src))
      return false;
    mp3.push_back({stem + ".mp3", "mp3"});
    flac.push_back({stem + ".flac", "flac"});
    m4a.push_back({stem + ".m4a", "m4a"});
    ogg.push_back({stem + ".ogg", "ogg"});
  }
  // Read once and kept in memory, so that the loop below does not read a variant again for each
  // MP3 or FLAC file.
  std::vector<std::string> mp3_bodies, flac_bodies;
  for (const auto& v : mp3) mp3_bodies.push_back(read_all(v.path));
  for (const auto& v : flac) flac_bodies.push_back(read_all(v.path));

  // Shares like a bought library: mostly WAV, then the compressed formats.
  const char* const kinds[] = {"wav16", "wav24", "wav24", "wav16", "mp3", "flac", "wav24", "m4a", "ogg", "wav16"};
  // Each ten files in a row hold six WAV and one each of MP3, FLAC, M4A and Ogg. File 47, for
  // example, is an M4A from variant 23 in VEHICLES/VEHICLES_6.
  for (std::size_t i = 0; i < files; ++i) {
    // Each file has its own generator, seeded from its index, so file i has the same tags and name
    // whatever the total. The multiplier is odd, so different indexes below 2^32 give different
    // seeds.
    std::mt19937 file_rng(static_cast<std::uint32_t>(i * 2654435761u));
    const std::string category = categories()[i % categories().size()];
    const fs::path dir = root / category / (category + "_" + std::to_string((i / 7) % 40));
    fs::create_directories(dir);
    Tags tags = tags_for(file_rng, i);
    // The index at the end keeps names apart even when the phrases match. A category shorter than
    // four letters, such as UI, is used whole.
    std::string name = category.substr(0, 4) + phrase(file_rng, 1, 3) + "_" + std::to_string(i);
    for (char& c : name) {
      if (c == ' ') c = '_';
    }
    const std::string kind = kinds[i % std::size(kinds)];
    const std::size_t v = i % kVariants;
    if (kind == "wav16" || kind == "wav24") {
      // Dividing the index first makes rate and length change at different paces. File 36 is
      // 24-bit mono at 44,100 Hz for 6.0 s: 264,600 frames and 793,800 bytes of samples.
      const auto rate = static_cast<std::uint32_t>(rates[(i / 3) % 3]);
      const auto frames = static_cast<std::uint32_t>(lengths[(i / 5) % 4] * rate);
      std::size_t size = 0;
      const fs::path path = dir / (name + ".wav");
      write_all(path, wav_head(file_rng, tags, kind == "wav16" ? 16 : 24, rate, 1 + static_cast<int>(i % 2),
                               frames, size));
      // Must follow write_all, which leaves just the header on disk. Growing the file adds zeros,
      // so the samples read as silence and the size agrees with the header.
      fs::resize_file(path, size);
    } else if (kind == "mp3") {
      write_all(dir / (name + ".mp3"), id3v2(tags) + mp3_bodies[v]);
    } else if (kind == "flac") {
      write_all(dir / (name + ".flac"), flac_with_tags(flac_bodies[v], tags));
    } else {
      // Copied with the variant's own tags; the tags drawn for this index are not written here, so
      // files from one variant have the same content.
      const Variant& from = kind == "m4a" ? m4a[v] : ogg[v];
      fs::copy_file(from.path, dir / (name + "." + kind), fs::copy_options::overwrite_existing);
    }
  }
  return true;
}

}  // namespace orvane::bench
