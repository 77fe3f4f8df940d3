// search_semantic on a real catalogue, search index and similarity index,
// with a tiny CLAP text model (Gather, then the mean) whose words "dog" and
// "cat" point along two axes, a byte-level BPE tokenizer, and a tiny
// translator: ranked rows with scores, the threshold, scope, limit, the
// 77-token cap, translatedQuery, and the replies when model files are missing
// or broken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "commands_similarity/similarity_commands.h"
#include "database/full_scan.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"

// ONNX Runtime keeps a few process-wide allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace orvane::commands::similarity {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;
using domain::search::testing::lib_uuid;
using OJson = nlohmann::ordered_json;

// 264 ids in all: 0 to 3 are the specials, 4 to 259 the bytes, 260 to 263 the merged pieces. The
// embedding table needs a row for each.
constexpr int kVocab = 4 + 256 + 4;  // specials, the byte characters, do dog ca cat

// A unit vector in the plane of the first two axes, so its cosine is cos(angle) against "dog" and
// sin(angle) against "cat".
std::vector<float> at_angle(float angle) {
  std::vector<float> v(512, 0.0f);
  v[0] = std::cos(angle);
  v[1] = std::sin(angle);
  return v;
}

// The byte-to-character table of byte-level BPE. Printable bytes stand for themselves and the
// others are numbered from 256 in byte order. Space (32) follows 32 unprintable bytes, so it
// becomes 256 + 32 = 288.
std::string byte_char(unsigned b) {
  auto printable = [](unsigned x) {
    return (x >= 33 && x <= 126) || (x >= 161 && x <= 172) || x >= 174;
  };
  unsigned cp = b;
  if (!printable(b)) {
    cp = 256;
    for (unsigned x = 0; x < b; ++x) cp += printable(x) ? 0 : 1;
  }
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    // Two bytes are enough, as code points here stay below 0x800. 288 (0x120) is written as C4 A0.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string clap_tokenizer() {
  Json vocab = Json::object();
  const char* specials[] = {"<s>", "<pad>", "</s>", "<unk>"};
  Json added = Json::array();
  for (int i = 0; i < 4; ++i) {
    vocab[specials[i]] = i;
    added.push_back({{"id", i}, {"content", specials[i]}, {"special", true}});
  }
  // Giving each byte its own token means no input falls outside the vocabulary.
  for (unsigned b = 0; b < 256; ++b) vocab[byte_char(b)] = 4 + static_cast<int>(b);
  // These ids must match the rows that install_text_model fills. The merges below build them
  // stepwise: d o g, do g, dog.
  vocab["do"] = 260;
  vocab["dog"] = 261;
  vocab["ca"] = 262;
  vocab["cat"] = 263;
  // The post-processor wraps the text in <s> (0) and </s> (2). No merge involves the space
  // character, so " dog" is two tokens: the space and dog.
  Json def = {
      {"added_tokens", added},
      {"normalizer", nullptr},
      {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}}},
      {"post_processor",
       {{"type", "RobertaProcessing"},
        {"sep", Json::array({"</s>", 2})},
        {"cls", Json::array({"<s>", 0})}}},
      {"decoder", {{"type", "ByteLevel"}}},
      {"model",
       {{"type", "BPE"},
        {"vocab", vocab},
        {"merges", Json::array({"d o", "do g", "c a", "ca t"})}}},
  };
  return def.dump();
}

std::string translator_tokenizer() {
  // A piece's position is its id: "▁dog" is 3 and "▁犬" is 4, the values write_translator takes.
  // The six pieces match the vocabulary size of 6 passed to the model scripts.
  Json pieces = Json::array({Json::array({"</s>", 0.0}), Json::array({"<unk>", 0.0}),
                             Json::array({"\u2581", -2.0}), Json::array({"\u2581dog", -2.0}),
                             Json::array({"\u2581犬", -2.0}), Json::array({"犬", -3.0})});
  Json def = {
      {"added_tokens", Json::array({{{"id", 0}, {"content", "</s>"}, {"special", true}}})},
      {"normalizer", nullptr},
      {"pre_tokenizer",
       {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}}},
      {"post_processor",
       {{"type", "TemplateProcessing"},
        {"single",
         Json::array({{{"Sequence", {{"id", "A"}}}}, {{"SpecialToken", {{"id", "</s>"}}}}})},
        {"special_tokens", {{"</s>", {{"ids", Json::array({0})}}}}}}},
      {"decoder", {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}}},
      {"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", pieces}}},
  };
  return def.dump();
}

// Arguments are joined with spaces and run through a shell, so paths must hold no spaces or shell
// characters. A failed ASSERT leaves just this helper; the calling test records the failure and
// carries on.
void python(const std::vector<std::string>& args) {
  std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS;
  for (const auto& a : args) command += " " + a;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Raw 4-byte floats without a header; the reader learns the shape from the command line.
void write_floats(const fs::path& path, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()),
            static_cast<std::streamsize>(values.size() * 4));
}

// A translator in `dir` whose first pick is `token` (3 "▁dog", 4 "▁犬"), then the end.
void write_translator(const fs::path& dir, int token) {
  fs::create_directories(dir);
  std::ofstream(dir / "tokenizer.json") << translator_tokenizer();
  // Scores for 64 steps of 6 tokens, stored row by row. For token 3, entry 3 is raised in step 0,
  // then entries 6, 12, 18 and so on raise token 0, </s>, in each later step. The output therefore
  // does not depend on the source text.
  std::vector<float> script(64 * 6, 0.0f);
  script[static_cast<std::size_t>(token)] = 10.0f;
  for (int step = 1; step < 64; ++step) script[static_cast<std::size_t>(step) * 6] = 10.0f;
  // Must be on disk before the decoder is generated from it.
  write_floats(dir / "script.f32", script);
  python({"encoder", (dir / "encoder_model_quantized.onnx").string(), "6", "4"});
  python({"decoder", (dir / "decoder_model_quantized.onnx").string(), (dir / "script.f32").string(),
          "64", "6"});
}

class SemanticSearch : public domain::search::testing::CatalogueTest {
 protected:
  void SetUp() override {
    add_library(1);
    add_library(2);
    // Cosines against "dog" are about 1, 0.995, 0.955, 0.825 and 0.07; against "cat" about 0, 0.1,
    // 0.296, 0.565 and 0.997. The file in library 2, at 0.2, scores 0.98 and 0.199, which puts it
    // between s2 and s3 for "dog".
    const float angles[] = {0.0f, 0.1f, 0.3f, 0.6f, 1.5f};
    for (int f = 1; f <= 5; ++f) {
      add_file(1, f, "dir/s" + std::to_string(f) + ".wav");
      store(1, f, at_angle(angles[f - 1]));
    }
    add_file(2, 1, "other/o1.wav");
    store(2, 1, at_angle(0.2f));
    // Built once all files are in the catalogue, so that it covers them.
    index = domain::search::testing::DbIndexFeeder(*db).build();
    sim.emplace(tmp.path() / "similarity");
    deps.db = db.get();
    deps.index = index.get();
    deps.similarity = &*sim;
    deps.semantic = &semantic;
    // The directory is empty until a test installs models, so the default state is a missing
    // model.
    deps.model_roots = [this] {
      return infra::models::ModelRoots{{tmp.path() / "models"}, std::nullopt};
    };
  }
  void store(int lib, std::int64_t file, const std::vector<float>& v) {
    dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
      auto stmt = c.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 0)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind(1, std::string_view(lib_uuid(lib))));
      ASSERT_TRUE(stmt->bind(2, file));
      ASSERT_TRUE(stmt->bind(3, dbs::kClapExtractorName));
      ASSERT_TRUE(stmt->bind(4, dbs::kClapExtractorVersion));
      ASSERT_TRUE(stmt->bind(5, std::as_bytes(std::span(v))));
      ASSERT_TRUE(stmt->execute());
    });
  }
  // The text model: "dog" along axis 0, "cat" along axis 1, every other token 0.
  void install_text_model() {
    const fs::path clap = tmp.path() / "models" / "clap";
    fs::create_directories(clap);
    // One row of 512 per token. The mean over <s>, dog and </s> is a third of axis 0: shorter, but
    // pointing the same way, which is what a cosine depends on.
    std::vector<float> table(static_cast<std::size_t>(kVocab) * 512, 0.0f);
    table[261 * 512 + 0] = 1.0f;
    table[263 * 512 + 1] = 1.0f;
    write_floats(clap / "table.f32", table);
    python({"text", (clap / "text_model_quantized.onnx").string(), (clap / "table.f32").string(),
            std::to_string(kVocab)});
    std::ofstream(clap / "tokenizer.json") << clap_tokenizer();
  }
  // Goes through the real parser first. The "request: " prefix tells a parse error from a search
  // error.
  Result<OJson, std::string> search(const std::string& request) {
    auto req = parse_semantic_search_request(Json::parse(request));
    if (!req) return unexpected("request: " + req.error());
    auto reply = run_search_semantic(*req, deps);
    if (!reply) return unexpected(std::move(reply).error());
    return OJson::parse(*reply);
  }
  static std::vector<std::string> names(const OJson& reply) {
    std::vector<std::string> out;
    for (const auto& f : reply["files"]) out.push_back(f["fileName"]);
    return out;
  }

  std::unique_ptr<search_index::SearchIndexState> index;
  std::optional<domain::similarity::SimilarityState> sim;
  domain::similarity::SemanticState semantic;
  // Holds raw pointers to the members above. Being declared last, it is destroyed first.
  SimilarityCommandDeps deps;
};

TEST_F(SemanticSearch, RankedRowsAboveTheThreshold) {
  install_text_model();
  auto dog = search(R"({"query":"dog"})");
  ASSERT_TRUE(dog) << dog.error();
  EXPECT_EQ(names(*dog),
            (std::vector<std::string>{"s1.wav", "s2.wav", "o1.wav", "s3.wav", "s4.wav"}))
      << "no seed is left out; s5 (cosine 0.07) is below 0.3";
  std::vector<std::string> keys;
  for (const auto& [key, value] : dog->items()) keys.push_back(key);
  // The order is checked too: translatedQuery comes last because it is appended to the finished
  // reply.
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "perf", "indexGeneration", "similarFacets",
                                            "translatedQuery"}));
  EXPECT_TRUE((*dog)["translatedQuery"].is_null()) << "ASCII is embedded as given";
  // s1 to s4 are in library 1; the fifth row, o1, counts for library 2.
  EXPECT_EQ((*dog)["similarFacets"]["libraryHits"]["1"], 4);

  auto cat = search(R"({"query":"cat"})");
  ASSERT_TRUE(cat) << cat.error();
  EXPECT_EQ(names(*cat), (std::vector<std::string>{"s5.wav", "s4.wav"}))
      << "sin 0.3 = 0.296 is below 0.3";
}

TEST_F(SemanticSearch, ScopeLimitAndTheTokenCap) {
  install_text_model();
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> want;
  };
  // 1 + 2 x 40 dog tokens fill the 75 places between <s> and </s>: the cats
  // after them, which would outweigh the dogs, are cut off.
  std::string long_query = "dog";
  // Each " dog" adds a space token and a dog token. The 75 kept places hold 38 dogs and 37 spaces,
  // so s1 leads. Uncut, 41 dogs against 100 cats would point at about 1.18 radians, nearest to s5.
  for (int i = 0; i < 40; ++i) long_query += " dog";
  for (int i = 0; i < 100; ++i) long_query += " cat";
  const Case cases[] = {
      {"library scope", R"({"query":"dog","scope":{"libraryIds":[2]}})", {"o1.wav"}},
      {"limit", R"({"query":"dog","limit":2})", {"s1.wav", "s2.wav"}},
      {"limit above 5000 is capped",
       R"({"query":"dog","limit":9000})",
       {"s1.wav", "s2.wav", "o1.wav", "s3.wav", "s4.wav"}},
      {"the other word", R"({"query":"cat","limit":1})", {"s5.wav"}},
      {"first 77 tokens only", OJson{{"query", long_query}, {"limit", 1}}.dump(), {"s1.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = search(c.request);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(names(*reply), c.want);
  }
  // The array form: query, limit, formatFilters, scope. The nulls read as absent fields.
  auto none = search(R"(["cat", null, null, {"libraryIds":[2]}])");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE((*none)["files"].empty()) << "o1 scores sin 0.2 against cat";
  // With no rows the facets are skipped, yet translatedQuery is still appended.
  EXPECT_FALSE(none->contains("similarFacets"));
  EXPECT_TRUE(none->contains("translatedQuery"));
  EXPECT_NE(search(R"({"limit":3})").error().find("missing field `query`"), std::string::npos);
}

TEST_F(SemanticSearch, JapaneseQueriesAreTranslatedFirst) {
  install_text_model();
  // Token 3 makes the translator answer "dog" to any input, so the ranking has to come from the
  // translated text.
  write_translator(tmp.path() / "models" / "opus-mt-ja-en", 3);
  auto reply = search(R"({"query":"犬の鳴き声","limit":2})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["translatedQuery"], "dog");
  EXPECT_EQ(names(*reply), (std::vector<std::string>{"s1.wav", "s2.wav"}));

  // A translation equal to the query is not reported.
  domain::similarity::SemanticState fresh;
  // A new state holds nothing loaded in the first half, so the translator under the new root is
  // the one opened.
  deps.semantic = &fresh;
  const fs::path same = tmp.path() / "same";
  // Token 4 decodes to 犬, the query itself. Just translatedQuery is checked: the bytes of 犬 have
  // all-zero rows in the text table, so there is no ranking to expect.
  write_translator(same / "opus-mt-ja-en", 4);
  fs::create_directories(same / "clap");
  fs::copy(tmp.path() / "models" / "clap", same / "clap", fs::copy_options::recursive);
  // Captures the path by value, so the callback does not depend on the local.
  deps.model_roots = [same] { return infra::models::ModelRoots{{same}, std::nullopt}; };
  auto unchanged = search(R"({"query":"犬"})");
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_TRUE((*unchanged)["translatedQuery"].is_null());
}

// The blocks share one state and one model directory, and each builds on the files left by the one
// before, so their order matters.
TEST_F(SemanticSearch, MissingOrBrokenModelFiles) {
  {
    SCOPED_TRACE("no model files at all");
    auto reply = search(R"({"query":"dog"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "SEMANTIC_MODEL_MISSING");
    EXPECT_EQ(sim->load_state(), domain::similarity::LoadState::Loaded)
        << "the index is loaded all the same";
  }
  const fs::path clap = tmp.path() / "models" / "clap";
  fs::create_directories(clap);
  // One file of the pair is not enough: the reply is the same as with none.
  std::ofstream(clap / "tokenizer.json") << clap_tokenizer();
  {
    SCOPED_TRACE("the tokenizer without the model");
    auto reply = search(R"({"query":"dog"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "SEMANTIC_MODEL_MISSING");
  }
  install_text_model();
  // Overwrites the good tokenizer while the model stays valid, so the error can only come from the
  // tokenizer.
  std::ofstream(clap / "tokenizer.json") << R"({"model":{"type":"WordPiece","vocab":{}}})";
  {
    SCOPED_TRACE("a tokenizer that cannot be read");
    auto reply = search(R"({"query":"dog"})");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "tokenizer load: unsupported model type WordPiece");
    // A failed load must leave the slot empty, or the retry at the end would find a half-made
    // encoder.
    EXPECT_FALSE(*semantic.encoder.lock_ignoring_poison());
  }
  // The good tokenizer is put back so that the model file alone is broken.
  std::ofstream(clap / "tokenizer.json") << clap_tokenizer();
  std::ofstream(clap / "text_model_quantized.onnx") << "not a model";
  {
    SCOPED_TRACE("a model that cannot be opened");
    auto reply = search(R"({"query":"dog"})");
    ASSERT_FALSE(reply);
    // The wording comes from the model runtime, so the test asks just for some text other than the
    // missing-model code.
    EXPECT_NE(reply.error(), "SEMANTIC_MODEL_MISSING");
    EXPECT_FALSE(reply.error().empty());
  }
  // Repairs the files but keeps the same state, which shows that earlier failures are not
  // remembered.
  install_text_model();
  auto reply = search(R"({"query":"dog","limit":1})");
  ASSERT_TRUE(reply) << reply.error() << " (a failed load is tried again)";
  EXPECT_EQ(names(*reply), (std::vector<std::string>{"s1.wav"}));
}

}  // namespace
}  // namespace orvane::commands::similarity
