// The text tokenizer on small definitions written here: byte-level BPE as the
// CLAP text model's (merge order, every byte expressible, the 77-token cap),
// BPE with byte fallback, Unigram with Metaspace and NFKC as the translator's
// (a Japanese query split by its best score, unknown characters), and the
// definitions it refuses.
#include "infra_models/text_tokenizer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvane::infra::models {
namespace {

using Json = nlohmann::json;

// The byte-level character of a byte, as the definitions write them.
std::string byte_char(unsigned b) {
  // The same ranges as the tokenizer's own table, worked out separately so that the definitions do
  // not depend on the code under test.
  const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174;
  unsigned cp = b;
  if (!printable) {
    // Counts the moved bytes below b. For a space all 32 smaller bytes are moved, so cp is 256 +
    // 32 = U+0120.
    unsigned next = 256;
    for (unsigned x = 0; x < b; ++x) {
      if (!((x >= 33 && x <= 126) || (x >= 161 && x <= 172) || x >= 174)) ++next;
    }
    cp = next;
  }
  std::string out;
  // cp never exceeds U+0143, so the one-byte and two-byte forms are enough.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// A RoBERTa-like definition: specials 0-3, all 256 byte characters, a few
// merges whose order decides how "bark" splits.
std::string byte_level_definition() {
  Json vocab = Json::object();
  // These ids must agree with added_tokens and with the sep and cls entries of the post-processor
  // below.
  vocab["<s>"] = 0;
  vocab["<pad>"] = 1;
  vocab["</s>"] = 2;
  vocab["<unk>"] = 3;
  int next = 4;
  // The byte characters take ids 4 to 259 in byte order, and the merged tokens follow from 260.
  for (unsigned b = 0; b < 256; ++b) vocab[byte_char(b)] = next++;
  const std::string G = byte_char(' ');  // "Ġ"
  // Each result of a merge below needs an entry here, since a merge outside the vocabulary makes
  // the definition invalid. "Ã©" is the two bytes C3 A9 of "é", both of which stand for
  // themselves.
  for (const std::string& t :
       std::vector<std::string>{"do", "dog", G + "b", "ar", G + "bar", "ark", G + "dog", "Ã©"})
    vocab[t] = next++;
  // The position in this array is the rank, and the lowest rank is merged first. "do g" can apply
  // only after "d o" has made its left half.
  Json merges =
      Json::array({"d o", "do g", G + " b", "a r", G + "b ar", "ar k", G + " dog", "Ã ©"});
  Json def = {
      {"version", "1.0"},
      {"added_tokens", Json::array({{{"id", 0}, {"content", "<s>"}, {"special", true}},
                                    {{"id", 1}, {"content", "<pad>"}, {"special", true}},
                                    {{"id", 2}, {"content", "</s>"}, {"special", true}},
                                    {{"id", 3}, {"content", "<unk>"}, {"special", true}}})},
      {"normalizer", nullptr},
      {"pre_tokenizer", {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}}},
      {"post_processor",
       {{"type", "RobertaProcessing"},
        {"sep", Json::array({"</s>", 2})},
        {"cls", Json::array({"<s>", 0})}}},
      {"decoder", {{"type", "ByteLevel"}}},
      {"model", {{"type", "BPE"}, {"unk_token", nullptr}, {"vocab", vocab}, {"merges", merges}}},
  };
  return def.dump();
}

// Lets the cases name tokens instead of numbers. A token missing from the vocabulary fails the
// test with its name and adds -1, so the lists keep the same length.
std::vector<std::int64_t> ids_of(const TextTokenizer& t, const std::vector<std::string>& tokens) {
  std::vector<std::int64_t> ids;
  for (const auto& tok : tokens) {
    auto id = t.token_to_id(tok);
    EXPECT_TRUE(id) << tok;
    ids.push_back(id.value_or(-1));
  }
  return ids;
}

TEST(TextTokenizer, ByteLevelBpeMergesInRankOrder) {
  auto t = TextTokenizer::from_json(byte_level_definition());
  ASSERT_TRUE(t) << t.error();
  const std::string G = byte_char(' ');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  // In "bark dog" the first word has no space in front, so Ġ b cannot apply: a r merges, then ar
  // k, and "b" stays alone because b ar is not in the list. In " bark" the Ġb made earlier takes
  // "ar" before k can.
  const Case cases[] = {
      {"one word", "dog", {"<s>", "dog", "</s>"}},
      // Ġ b (rank 2) and a r (3) go first, then Ġb ar (4) beats ar k (5).
      {"rank decides", "dog bark", {"<s>", "dog", G + "bar", "k", "</s>"}},
      {"word after a space", "bark dog", {"<s>", "b", "ark", G + "dog", "</s>"}},
      {"two bytes merged", "\xC3\xA9", {"<s>", "Ã©", "</s>"}},
      {"punctuation apart", "dog!", {"<s>", "dog", "!", "</s>"}},
      {"empty text", "", {"<s>", "</s>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = t->encode(c.text, true);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->ids, ids_of(*t, c.tokens));
    EXPECT_FALSE(got->truncated);
  }
  auto plain = t->encode("dog", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->ids, ids_of(*t, {"dog"})) << "no special tokens when not asked";
}

TEST(TextTokenizer, ByteLevelExpressesEveryTextAndDecodesItBack) {
  auto t = TextTokenizer::from_json(byte_level_definition());
  ASSERT_TRUE(t) << t.error();
  // The samples cover characters without merges, which become one token per byte, as well as a
  // tab, repeated spaces, a control byte and two-byte letters. Each must come back byte for byte.
  for (const std::string& text : std::vector<std::string>{
           "犬が吠える dog bark", "tab\there  two  spaces", "\x01 control", "é and ü"}) {
    SCOPED_TRACE(text);
    auto enc = t->encode(text, true);
    ASSERT_TRUE(enc) << enc.error();
    auto back = t->decode(enc->ids, true);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, text);
  }
  // Special tokens are kept when not skipped; a lone continuation byte is U+FFFD.
  auto with = t->decode(ids_of(*t, {"<s>", "dog", "</s>"}), false);
  ASSERT_TRUE(with);
  EXPECT_EQ(*with, "<s>dog</s>");
  // 0xA9 can only continue a character, so by itself it is not valid UTF-8 and gives one
  // replacement character.
  auto broken = t->decode(ids_of(*t, {byte_char(0xA9)}), true);
  ASSERT_TRUE(broken);
  EXPECT_EQ(*broken, "\uFFFD");
  EXPECT_FALSE(t->decode(std::vector<std::int64_t>{99999}, true)) << "an id outside the vocabulary";
}

TEST(TextTokenizer, TruncationKeepsTheBeginningAndTheSpecialTokens) {
  auto t = TextTokenizer::from_json(byte_level_definition());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->set_truncation(77));
  std::string text;
  // Makes "b", "ark" and 99 times "Ġdog", 101 tokens before the two special ones, well over the
  // cap.
  for (int i = 0; i < 100; ++i) text += i == 0 ? "bark" : " dog";
  auto enc = t->encode(text, true);
  ASSERT_TRUE(enc);
  // The special tokens count towards the cap, which leaves 75 places for the text.
  ASSERT_EQ(enc->ids.size(), 77u);
  EXPECT_TRUE(enc->truncated);
  EXPECT_EQ(enc->ids.front(), 0);
  EXPECT_EQ(enc->ids.back(), 2);
  // The first text tokens are still there, so the cut is made at the end of the text.
  EXPECT_EQ(std::vector<std::int64_t>(enc->ids.begin() + 1, enc->ids.begin() + 4),
            ids_of(*t, {"b", "ark", byte_char(' ') + "dog"}));
  // The limit is only an upper bound: a short text is not marked as cut, even after an earlier
  // call on the same tokenizer was.
  auto short_one = t->encode("dog", true);
  ASSERT_TRUE(short_one);
  EXPECT_FALSE(short_one->truncated);
  EXPECT_FALSE(t->set_truncation(2)) << "no room beside <s> and </s>";
}

// BPE with byte fallback: characters outside the vocabulary become their
// bytes, or the unknown token when a byte is missing too.
TEST(TextTokenizer, BpeByteFallback) {
  // Holds the three bytes of 犬 but neither C3 nor A9, the bytes of "é", so one character can fall
  // back to bytes and the other cannot.
  Json vocab = {{"<unk>", 0},  {"a", 1},      {"b", 2},      {"ab", 3},
                {"<0xE7>", 4}, {"<0x8A>", 5}, {"<0xAC>", 6}, {"\u2581", 7}};
  // With byte_fallback on, the byte tokens are tried before unk_token, and fuse_unk joins
  // neighbouring unknowns into one. On the way back ByteFallback turns byte tokens into text
  // before Fuse joins the pieces.
  Json def = {
      {"added_tokens", Json::array({{{"id", 0}, {"content", "<unk>"}, {"special", true}}})},
      {"normalizer", nullptr},
      {"pre_tokenizer", {{"type", "WhitespaceSplit"}}},
      {"post_processor", nullptr},
      {"decoder",
       {{"type", "Sequence"},
        {"decoders", Json::array({{{"type", "ByteFallback"}}, {{"type", "Fuse"}}})}}},
      {"model",
       {{"type", "BPE"},
        {"unk_token", "<unk>"},
        {"fuse_unk", true},
        {"byte_fallback", true},
        {"vocab", vocab},
        {"merges", Json::array({"a b"})}}},
  };
  auto t = TextTokenizer::from_json(def.dump());
  ASSERT_TRUE(t) << t.error();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::int64_t> ids;
  };
  // In "aéb" the unknown token stands between a and b, so the merge to "ab" cannot happen and
  // three ids remain.
  const Case cases[] = {
      {"merged pair", "ab", {3}},
      {"bytes of 犬 (E7 8A AC)", "ab犬", {3, 4, 5, 6}},
      {"a byte missing: unknown", "é", {0}},
      {"unknowns fused", "éé", {0}},
      {"unknown between", "aéb", {1, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Special tokens are asked for, but the definition has no post-processor, so nothing is added
    // around the text.
    auto got = t->encode(c.text, true);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->ids, c.ids);
  }
  // The three byte tokens have to be put together before decoding; one by one, none of them is a
  // character.
  auto back = t->decode(std::vector<std::int64_t>{3, 4, 5, 6}, true);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "ab犬");
  // E7 8A is 犬 without its last byte. The two bytes are replaced separately, giving two U+FFFD and
  // not one for the broken character.
  auto half = t->decode(std::vector<std::int64_t>{1, 4, 5}, true);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, "a\uFFFD\uFFFD") << "bytes that are no character become U+FFFD each";
}

// A sentencepiece-like definition as the translation model's: NFKC, Metaspace
// ("▁" for spaces, one in front), Unigram scores, "</s>" after the text.
std::string unigram_definition() {
  // The position in the list is the id, so "</s>" is 0 and "<unk>" is 1, as added_tokens and
  // unk_id say. Scores add up along a split and the highest total wins, so -1.0 is better than
  // -3.0.
  const Json pieces = Json::array({
      Json::array({"</s>", 0.0}),
      Json::array({"<unk>", 0.0}),
      Json::array({"\u2581", -2.0}),
      Json::array({"犬", -3.0}),
      Json::array({"の", -2.5}),
      Json::array({"鳴き声", -4.0}),
      Json::array({"鳴", -3.0}),
      Json::array({"き", -3.0}),
      Json::array({"声", -3.0}),
      Json::array({"\u2581犬", -2.5}),
      Json::array({"\u2581dog", -1.0}),
      Json::array({"\u2581bark", -1.0}),
      Json::array({"\u2581b", -3.0}),
      Json::array({"ark", -3.0}),
      Json::array({"が", -2.0}),
  });
  // The normalizer runs before the pre-tokenizer, so full-width letters are already plain when the
  // pieces are looked up. The template places the text (A) first and "</s>" after it.
  Json def = {
      {"added_tokens", Json::array({{{"id", 0}, {"content", "</s>"}, {"special", true}},
                                    {{"id", 1}, {"content", "<unk>"}, {"special", true}}})},
      {"normalizer", {{"type", "Sequence"}, {"normalizers", Json::array({{{"type", "NFKC"}}})}}},
      {"pre_tokenizer",
       {{"type", "Metaspace"},
        {"replacement", "\u2581"},
        {"prepend_scheme", "always"},
        {"split", true}}},
      {"post_processor",
       {{"type", "TemplateProcessing"},
        {"single", Json::array({{{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}})},
        {"special_tokens",
         {{"</s>",
           {{"id", "</s>"}, {"ids", Json::array({0})}, {"tokens", Json::array({"</s>"})}}}}}}},
      {"decoder",
       {{"type", "Metaspace"},
        {"replacement", "\u2581"},
        {"prepend_scheme", "always"},
        {"split", true}}},
      {"model", {{"type", "Unigram"}, {"unk_id", 1}, {"vocab", pieces}}},
  };
  return def.dump();
}

TEST(TextTokenizer, UnigramMetaspaceSplitsJapaneseByBestScore) {
  auto t = TextTokenizer::from_json(unigram_definition());
  ASSERT_TRUE(t) << t.error();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  // ▁犬 (-2.5) beats ▁ and 犬 apart (-5.0), and 鳴き声 (-4.0) beats its three characters (-9.0).
  // Likewise ▁bark (-1.0) beats ▁b and ark (-6.0). Since there is no ▁猫 piece, the ▁ put in front
  // stays a token of its own before the unknown run.
  const Case cases[] = {
      // ▁犬 + の + 鳴き声 (-9.0) beats ▁ + 犬 + ... and 鳴 + き + 声.
      {"Japanese", "犬の鳴き声", {"\u2581犬", "の", "鳴き声", "</s>"}},
      {"English words", "dog bark", {"\u2581dog", "\u2581bark", "</s>"}},
      {"full-width letters by NFKC", "ｄｏｇ", {"\u2581dog", "</s>"}},
      {"unknown character", "犬が猫", {"\u2581犬", "が", "<unk>", "</s>"}},
      {"unknown run fused", "猫猫の", {"\u2581", "<unk>", "の", "</s>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = t->encode(c.text, true);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->ids, ids_of(*t, c.tokens));
  }
  // The ▁ added in front must not come back as a leading space, while the one between the words
  // must become a space again.
  auto text = t->decode(ids_of(*t, {"\u2581dog", "\u2581bark", "</s>"}), true);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "dog bark");
  auto japanese = t->decode(ids_of(*t, {"\u2581犬", "の", "鳴き声"}), true);
  ASSERT_TRUE(japanese);
  EXPECT_EQ(*japanese, "犬の鳴き声");

  ASSERT_TRUE(t->set_truncation(96));
  std::string long_query;
  // Gives ▁, 200 times の and "</s>", 202 tokens in all. The cap keeps 95 of the text and then the
  // end token.
  for (int i = 0; i < 200; ++i) long_query += "の";
  auto capped = t->encode(long_query, true);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->ids.size(), 96u);
  EXPECT_TRUE(capped->truncated);
  EXPECT_EQ(capped->ids.back(), 0) << "</s> stays last";
}

TEST(TextTokenizer, RefusesWhatItCannotRead) {
  Json base = Json::parse(unigram_definition());
  struct Case {
    const char* name;
    std::string definition;
    const char* reason;
  };
  // Copies the valid definition and replaces one top-level key, so the refusal can only come from
  // that key and the cases do not affect each other.
  auto with = [&](const char* key, Json value) {
    Json d = base;
    d[key] = std::move(value);
    return d.dump();
  };
  // Starts from the byte-level definition because the Unigram one has no merges to spoil. The
  // extra merge comes last, after eight valid ones.
  Json bad_merge = Json::parse(byte_level_definition());
  bad_merge["model"]["merges"].push_back("zz qq");
  // The reasons are parts of the messages, not whole ones, so details such as a position in the
  // text may follow. The pattern "(" lacks its closing parenthesis and cannot be compiled.
  const Case cases[] = {
      {"not JSON", "{\"model\":", "parse error"},
      {"not an object", "[1]", "not a JSON object"},
      {"WordPiece", with("model", {{"type", "WordPiece"}, {"vocab", Json::object()}}),
       "unsupported model type WordPiece"},
      {"normaliser", with("normalizer", {{"type", "BertNormalizer"}}),
       "unsupported normalizer type BertNormalizer"},
      {"pre-tokeniser", with("pre_tokenizer", {{"type", "Digits"}}),
       "unsupported pre_tokenizer type Digits"},
      {"decoder", with("decoder", {{"type", "WordPiece"}}), "unsupported decoder type WordPiece"},
      {"post-processor", with("post_processor", {{"type", "Mystery"}}),
       "unsupported post_processor type Mystery"},
      {"merge outside the vocabulary", bad_merge.dump(),
       "BPE merge zz qq is not in the vocabulary"},
      {"bad pattern",
       with("pre_tokenizer",
            {{"type", "Split"}, {"pattern", {{"Regex", "("}}}, {"behavior", "Isolated"}}),
       "pattern error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TextTokenizer::from_json(c.definition);
    // Has to stop the test here if the definition was accepted, since error() below is only
    // meaningful for a failed result.
    ASSERT_FALSE(t);
    EXPECT_NE(t.error().find(c.reason), std::string::npos) << t.error();
  }
}

}  // namespace
}  // namespace orvane::infra::models
