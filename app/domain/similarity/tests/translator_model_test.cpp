// translate_query through the real translation path: a tiny Unigram
// tokenizer written here, a tiny encoder, and tiny decoders (built with
// python3-onnx) whose logits at each step are a script the test chose, so the
// greedy rules (tie, repeated trigram, end token, 64-token cap) show in the
// translated text; and the fallbacks to the dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "domain_similarity/query_translation.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::similarity {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using infra::models::TranslationModelPaths;

constexpr int kTokens = 16;  // the tiny vocabulary; every later id has logit -1000
constexpr int kSteps = 64;

// ids 5.. are English words, so a decoded id sequence reads as text.
const char* const kPieces[kTokens] = {"</s>",      "<unk>",      "\u2581",     "犬",
                                      "の",        "\u2581dog",  "\u2581bark", "\u2581loud",
                                      "\u2581cat", "\u2581howl", "\u2581犬",   "鳴き声",
                                      "\u2581w12", "\u2581w13",  "\u2581w14",  "\u2581w15"};

std::string tokenizer_definition() {
  Json pieces = Json::array();
  for (int i = 0; i < kTokens; ++i)
    pieces.push_back(Json::array({kPieces[i], i < 2 ? 0.0 : -2.0 - i * 0.01}));
  Json def = {
      {"added_tokens", Json::array({{{"id", 0}, {"content", "</s>"}, {"special", true}},
                                    {{"id", 1}, {"content", "<unk>"}, {"special", true}}})},
      {"normalizer", {{"type", "Precompiled"}, {"precompiled_charsmap", ""}}},
      {"pre_tokenizer",
       {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}}},
      {"post_processor",
       {{"type", "TemplateProcessing"},
        {"single", Json::array({{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}})},
        {"special_tokens", {{"</s>", {{"id", "</s>"}, {"ids", Json::array({0})}}}}}}},
      {"decoder", {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}}},
      {"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", pieces}}},
  };
  return def.dump();
}

using Script = std::vector<std::vector<float>>;  // per step, the logits of ids 0..15

// A script whose step k prefers picks[k] (and ends when picks run out).
Script picking(const std::vector<int>& picks) {
  Script s(kSteps, std::vector<float>(kTokens, 0.0f));
  for (int k = 0; k < kSteps; ++k) {
    if (k < static_cast<int>(picks.size()))
      s[k][picks[k]] = 10.0f;
    else
      s[k][0] = 10.0f;
  }
  return s;
}

class TranslatorModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    std::ofstream(*dir_ / "tokenizer.json") << tokenizer_definition();
    run({"encoder", (*dir_ / "encoder.onnx").string(), std::to_string(kTokens), "8"});
  }
  static void TearDownTestSuite() { delete dir_; }

  static void run(const std::vector<std::string>& args) {
    std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS;
    for (const auto& a : args) command += " " + a;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The paths of a translator whose decoder follows `script`.
  static TranslationModelPaths with_decoder(const std::string& name, const Script& script) {
    const fs::path table = *dir_ / (name + ".f32");
    {
      std::ofstream out(table, std::ios::binary);
      for (const auto& row : script)
        out.write(reinterpret_cast<const char*>(row.data()), kTokens * 4);
    }
    const fs::path model = *dir_ / (name + ".onnx");
    run({"decoder", model.string(), table.string(), std::to_string(script.size()),
         std::to_string(kTokens)});
    return {*dir_ / "encoder.onnx", model, *dir_ / "tokenizer.json"};
  }

  static std::string translate(SemanticState& state, std::string_view query,
                               const TranslationModelPaths& paths) {
    auto out = translate_query(state, query, paths, 1);
    EXPECT_TRUE(out) << out.error();
    return out.value_or("(failed)");
  }

  static testing::TempDir* dir_;
};
testing::TempDir* TranslatorModel::dir_ = nullptr;

TEST_F(TranslatorModel, GreedyRulesShowInTheTranslation) {
  Script tie = picking({9});
  tie[0][5] = 10.0f;  // ids 5 and 9 share the largest logit: 5 wins
  Script trigram = picking({5, 6, 7, 5, 6, 7});
  trigram[5][8] = 5.0f;  // after dog bark loud dog bark, loud is banned: cat is next best
  Script accented = picking({8});
  struct Case {
    const char* name;
    const char* file;
    Script script;
    std::string query;
    std::string want;
  };
  const Case cases[] = {
      {"plain sentence", "plain", picking({5, 6}), "犬の鳴き声", "dog bark"},
      {"end token first", "empty", picking({}), "犬", ""},
      {"tie goes to the lower id", "tie", tie, "犬", "dog"},
      {"repeated trigram banned", "trigram", trigram, "犬の鳴き声", "dog bark loud dog bark cat"},
      {"accented Latin is translated too", "accented", accented, "café", "cat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SemanticState state;
    EXPECT_EQ(translate(state, c.query, with_decoder(c.file, c.script)), c.want);
    EXPECT_TRUE(*state.translator.lock_ignoring_poison()) << "the translator stays loaded";
  }
}

TEST_F(TranslatorModel, StopsAfter64Tokens) {
  // 64 picks without a repeated trigram and no end token: the decoder has
  // rows for 64 steps only, so a 65th run would fail and fall back.
  std::vector<int> picks;
  std::vector<std::array<int, 3>> seen;
  // Depth-first: the next word differs from the last and makes a new trigram.
  std::function<bool()> extend = [&]() -> bool {
    if (picks.size() == static_cast<std::size_t>(kSteps)) return true;
    const int a = picks.size() >= 2 ? picks[picks.size() - 2] : -1;
    const int b = picks.empty() ? -1 : picks.back();
    for (int step = 0; step < kTokens - 5; ++step) {
      const int c = 5 + (static_cast<int>(picks.size()) * 7 + step) % (kTokens - 5);
      const std::array<int, 3> tri{a, b, c};
      if (c == b || std::find(seen.begin(), seen.end(), tri) != seen.end()) continue;
      seen.push_back(tri);
      picks.push_back(c);
      if (extend()) return true;
      picks.pop_back();
      seen.pop_back();
    }
    return false;
  };
  ASSERT_TRUE(extend());
  ASSERT_EQ(picks.size(), static_cast<std::size_t>(kSteps));
  std::string want;
  for (int p : picks) {
    const std::string piece = kPieces[p];
    want += piece.starts_with("\u2581") ? " " + piece.substr(3) : piece;
  }
  want.erase(0, 1);  // the space in front of the first word
  SemanticState state;
  EXPECT_EQ(translate(state, "犬", with_decoder("cap", picking(picks))), want);
}

TEST_F(TranslatorModel, FailuresFallBackToTheDictionary) {
  const std::string query = "雨の音";
  const std::string by_dictionary = dictionary_translate(query, semantic_dictionary());
  ASSERT_NE(by_dictionary, query) << "the catalogue names rain";
  auto good = with_decoder("plain", picking({5, 6}));

  {
    SCOPED_TRACE("ASCII: unchanged, nothing loaded");
    SemanticState state;
    auto broken = good;
    broken.encoder = *dir_ / "missing.onnx";
    EXPECT_EQ(translate(state, "door slam", broken), "door slam");
    EXPECT_FALSE(*state.translator.lock_ignoring_poison());
  }
  {
    SCOPED_TRACE("no model files: the dictionary, silently");
    SemanticState state;
    testing::LogCapture log;
    auto out = translate_query(state, query, std::nullopt, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, by_dictionary);
    EXPECT_EQ(log.text(), "");
  }
  {
    SCOPED_TRACE("a model that does not load: retried on the next query");
    SemanticState state;
    testing::LogCapture log;
    auto broken = good;
    std::ofstream(*dir_ / "garbage.onnx") << "not a model";
    broken.decoder = *dir_ / "garbage.onnx";
    EXPECT_EQ(translate(state, query, broken), by_dictionary);
    EXPECT_EQ(log.count("翻訳モデルのロードに失敗。辞書へ fallback"), 1u);
    EXPECT_FALSE(*state.translator.lock_ignoring_poison());
    EXPECT_EQ(translate(state, query, good), "dog bark") << "nothing remembered of the failure";
  }
  {
    SCOPED_TRACE("a tokenizer that does not load");
    SemanticState state;
    testing::LogCapture log;
    auto broken = good;
    std::ofstream(*dir_ / "bad-tokenizer.json") << R"({"model":{"type":"WordPiece"}})";
    broken.tokenizer = *dir_ / "bad-tokenizer.json";
    EXPECT_EQ(translate(state, query, broken), by_dictionary);
    EXPECT_EQ(log.count("tokenizer load: unsupported model type WordPiece"), 1u) << log.text();
  }
  {
    SCOPED_TRACE("a run that fails mid-decoding");
    SemanticState state;
    testing::LogCapture log;
    Script one_row(1, std::vector<float>(kTokens, 0.0f));
    one_row[0][5] = 1.0f;  // the second step has no row
    EXPECT_EQ(translate(state, query, with_decoder("short", one_row)), by_dictionary);
    EXPECT_EQ(log.count("翻訳モデルの推論に失敗。辞書へ fallback"), 1u);
  }
}

}  // namespace
}  // namespace orvane::domain::similarity
