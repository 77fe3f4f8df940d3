// --similar-to and --not-similar-to over a fake similarity index whose scores
// are dot products of small vectors, and path references found by identity.
#include <sys/stat.h>
#include <utime.h>

#include "cli_queries/search_sounds.h"
#include "query_fixture.h"

namespace orvane::cli::queries::testing {
namespace {

class FakeSimilarity final : public SimilaritySource {
 public:
  std::map<SoundKey, std::vector<float>> vectors;
  std::set<SoundKey> not_ready;  // seeds the index cannot search from yet
  std::set<SoundKey> undecodable;  // compressed seeds the decoder cannot read here
  std::set<SoundKey> failed;  // seeds whose files the analysis could not read
  std::set<SoundKey> unstored;  // seeds whose analysis results the database would not take
  std::vector<std::size_t> depths;
  SoundKeys candidates;
  bool loaded = false;
  std::optional<CmdError> problem;  // the audio model's, when set
  int problem_asked = 0;

  std::optional<CmdError> model_problem() override {
    ++problem_asked;
    return problem;
  }
  Result<void, CmdError> load() override {
    loaded = true;
    return {};
  }
  std::uint64_t count_not_analyzed(const SoundKeys& keys) override {
    return static_cast<std::uint64_t>(std::count_if(keys.begin(), keys.end(), [&](const SoundKey& k) { return !vectors.count(k); }));
  }
  void set_candidates(const SoundKeys& keys) override { candidates = keys; }
  Result<std::vector<SimilarityHit>, std::string> find_similar(const SoundKey& seed, std::size_t depth) override {
    depths.push_back(depth);
    auto query = seed_embedding(seed);
    ORVANE_TRY(query);
    std::vector<SimilarityHit> hits;
    for (const auto& k : candidates)
      if (k != seed && k.library_id != 0 && vectors.count(k))
        if (float s = dot(vectors[k], *query); s >= 0.4f) hits.push_back({k, s});
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    if (hits.size() > depth) hits.resize(depth);
    return hits;
  }
  Result<std::vector<float>, std::string> seed_embedding(const SoundKey& seed) override {
    if (undecodable.count(seed)) return unexpected(std::string(kSeedDecoderMissingText));
    if (failed.count(seed)) return unexpected(std::string(kSeedAnalysisFailedText));
    if (unstored.count(seed)) return unexpected(std::string(kSeedUnstoredText) + ": database or disk is full");
    if (not_ready.count(seed) || !vectors.count(seed)) return unexpected(std::string(kSeedNotReadyText));
    return vectors[seed];
  }
  std::set<SoundKey> close_to_any(const SoundKeys& candidates, const std::vector<std::vector<float>>& seeds,
                                  float threshold) override {
    std::set<SoundKey> out;
    for (const auto& k : candidates)
      if (k.library_id != 0 && vectors.count(k))
        for (const auto& s : seeds)
          if (dot(vectors[k], s) >= threshold) out.insert(k);
    return out;
  }
  static float dot(const std::vector<float>& a, const std::vector<float>& b) {
    float s = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) s += a[i] * b[i];
    return s;
  }
};

const SoundKey kRain{1, 1}, kDoor{1, 2}, kDrops{1, 3}, kForest{2, 7}, kWind{2, 8};

class SimilarityEval : public QueryFixture {
 protected:
  SimilarityEval() {
    // Scores against the door: rain 0.9, drops 0.55, forest 0.45; wind not analysed.
    fake->vectors = {{kDoor, {1.0f, 0.0f}},
                     {kRain, {0.9f, 0.3f}},
                     {kDrops, {0.55f, 0.8f}},
                     {kForest, {0.45f, -0.85f}}};
  }
  Result<Evaluation, CmdError> eval(std::vector<std::string> refs, FlagMap flags) {
    auto query = build_sound_query(refs, flags);
    ORVANE_TRY(query);
    auto s = services();
    s.similarity = fake;
    return evaluate_sound_query(s, *query);
  }
  Names names_for(std::vector<std::string> refs, FlagMap flags) {
    auto e = eval(std::move(refs), std::move(flags));
    EXPECT_TRUE(e) << (e ? "" : e.error().message);
    return e ? names(*e) : Names{};
  }
  static std::string ref(const SoundKey& k) { return std::string(k.library_id == 1 ? kFoley : kAmbience) + ":" + std::to_string(k.file_id); }
  std::shared_ptr<FakeSimilarity> fake = std::make_shared<FakeSimilarity>();
};

TEST_F(SimilarityEval, OneSeedRanksItsNeighboursClosestFirst) {
  auto e = eval({}, {{"similar-to", {ref(kDoor)}}});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), (Names{"rain_01.wav", "drops.flac", "rain forest.wav"}));  // never the seed
  ASSERT_TRUE(e->similar);
  EXPECT_EQ(e->similar->total, 3u);
  EXPECT_EQ(e->similar->unanalyzed, 1u);  // wind
  EXPECT_EQ(e->similar->seed_hits, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{1, 3}}));
  EXPECT_FALSE(e->similar->capped);
  EXPECT_TRUE(e->ordered);
  // Only what the other conditions select is ranked.
  EXPECT_EQ(names_for({}, {{"similar-to", {ref(kDoor)}}, {"in", {"library:Foley"}}}), (Names{"rain_01.wav", "drops.flac"}));

  // The search depth: 200 for one seed unless the page is larger; 5000 with --all.
  struct Depth {
    FlagMap extra;
    std::size_t depth;
  };
  const Depth depths[] = {{{{"limit", {"50"}}}, 200}, {{{"limit", {"1000"}}}, 1000}, {{{"all", {}}}, 5000}};
  for (const auto& d : depths) {
    fake->depths.clear();
    FlagMap flags = d.extra;
    flags["similar-to"] = {ref(kDoor)};
    ASSERT_TRUE(eval({}, flags));
    EXPECT_EQ(fake->depths, std::vector<std::size_t>{d.depth});
  }
  // A full list at the depth means more may exist.
  auto cut = eval({}, {{"similar-to", {ref(kDoor)}}, {"limit", {"1"}}});
  ASSERT_TRUE(cut);
  EXPECT_EQ(names(*cut), Names{"rain_01.wav"});
  EXPECT_EQ(cut->similar->total, 3u);
  EXPECT_TRUE(cut->similar->capped);
}

TEST_F(SimilarityEval, SeveralSeedsRankByHowManyFoundASound) {
  // From the rain: door 0.9, drops ~0.74, forest ~0.15 (not a hit).
  auto e = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_TRUE(e) << e.error().message;
  // Drops is found by both seeds; seeds never rank; forest only by the door.
  EXPECT_EQ(names(*e), (Names{"drops.flac", "rain forest.wav"}));
  EXPECT_EQ(fake->depths, (std::vector<std::size_t>{200, 200}));
  // Hits of a seed by the other seed are left out of the table too.
  EXPECT_EQ(e->similar->seed_hits, (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{2, 1}, {1, 1}}));
  auto two = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}, {"min-seed-hits", {"2"}}});
  ASSERT_TRUE(two);
  EXPECT_EQ(names(*two), Names{"drops.flac"});
  EXPECT_EQ(two->similar->total, 1u);
}

// Compressed seeds on a machine without the decoder libraries will never be
// analysed: the answer says why, with a code that no script retries on.
TEST_F(SimilarityEval, SeedsTheDecoderCannotReadAreSaidInsteadOfWaitedFor) {
  fake->undecodable = {kRain, kDoor};
  struct Case {
    const char* name;
    cli::FlagMap flags;
  };
  const Case cases[] = {
      {"--similar-to", {{"similar-to", {ref(kDoor), ref(kRain)}}}},
      {"--not-similar-to", {{"not-similar-to", {ref(kDoor)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = eval({}, c.flags);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "unreadable");
    EXPECT_NE(refused.error().message.find("decoder libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded"),
              std::string::npos)
        << refused.error().message;
    ASSERT_TRUE(refused.error().hint.has_value());
    EXPECT_NE(refused.error().hint->find("restart"), std::string::npos);
  }
  // One seed that decodes is searched from; the other is skipped.
  fake->undecodable = {kRain};
  auto one = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->similar->seeds_skipped, 1u);
}

// A seed whose file the analysis could not read is a fault of the file, said
// as such (also while the model is missing), and counted apart from the seeds
// that still wait when others were used.
TEST_F(SimilarityEval, SeedsTheAnalysisCouldNotReadAreSaidApartFromTheWaitingOnes) {
  fake->problem = CmdError::make("unreadable", "similar-sound search needs the audio model, which is not installed");
  fake->failed = {kRain, kDoor};
  for (const char* option : {"similar-to", "not-similar-to"}) {
    SCOPED_TRACE(option);
    auto none = eval({}, {{option, {ref(kDoor), ref(kRain)}}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, "unreadable");
    EXPECT_EQ(none.error().message, std::string("the --") + option +
                                        " sounds could not be analyzed, so a similar search cannot start from them: "
                                        "their files may be damaged");
  }
  fake->problem.reset();
  struct Case {
    const char* name;
    std::set<SoundKey> failed, not_ready;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"one failed", {kRain}, {}, {"1 of the --similar-to sounds could not be analyzed (their files may be damaged) and were not used"}},
      {"one failed, one waiting", {kRain}, {kForest},
       {"1 of the --similar-to sounds could not be analyzed (their files may be damaged) and were not used",
        "1 of the --similar-to sounds have not been analyzed yet and were not used"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->failed = c.failed;
    fake->not_ready = c.not_ready;
    auto e = eval({}, {{"similar-to", {ref(kDoor), ref(kRain), ref(kForest)}}});
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(e->similar->seeds_skipped, c.failed.size() + c.not_ready.size());
    EXPECT_EQ(e->warnings, c.warnings);
  }
  // Some failed, the rest wait: the answer is still to wait, not a fault.
  fake->failed = {kRain};
  fake->not_ready = {kDoor};
  auto waiting = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().code, "notReady");
}

// Seeds whose analysis results the database would not take are said as the
// full disk it is, with the database's words and what to do, never "wait":
// alone, beside seeds that wait or failed, and for the one seed of a show.
TEST_F(SimilarityEval, SeedsWhoseResultsCouldNotBeStoredSayTheDiskIsFullInsteadOfWait) {
  const std::string hint =
      "free some space on the drive of the data folder, then retry once the analysis has stored its results (see "
      "the app's status)";
  struct Case {
    const char* name;
    const char* option;
    std::set<SoundKey> unstored, not_ready, failed;
  };
  const Case refused[] = {
      {"all unstored", "similar-to", {kRain, kDoor}, {}, {}},
      {"all unstored", "not-similar-to", {kRain, kDoor}, {}, {}},
      {"one unstored, one waiting", "similar-to", {kRain}, {kDoor}, {}},
      {"one unstored, one unreadable", "similar-to", {kRain}, {}, {kDoor}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.name) + " --" + c.option);
    fake->unstored = c.unstored;
    fake->not_ready = c.not_ready;
    fake->failed = c.failed;
    auto none = eval({}, {{c.option, {ref(kDoor), ref(kRain)}}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, "writeFailed");
    EXPECT_EQ(none.error().message, std::string("the --") + c.option +
                                        " sounds have not been analyzed: the analysis could not store its results "
                                        "(database or disk is full); it tries again by itself once there is space");
    EXPECT_EQ(none.error().hint, hint);
  }
  fake->not_ready.clear();
  fake->failed.clear();

  // Beside a seed that was analysed the search runs and says what was left out.
  fake->unstored = {kRain};
  auto e = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->similar->seeds_skipped, 1u);
  EXPECT_EQ(e->warnings, std::vector<std::string>{"1 of the --similar-to sounds have not been analyzed (the analysis could "
                                                  "not store its results: database or disk is full) and were not used"});

  // One seed, as a show from it asks before the window searches.
  auto one = seed_refusal(*fake, kRain, true);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->code, "writeFailed");
  EXPECT_EQ(one->message, "this sound has not been analyzed: the analysis could not store its results (database or "
                          "disk is full); it tries again by itself once there is space");
  EXPECT_EQ(one->hint, hint);
  EXPECT_FALSE(seed_refusal(*fake, kDoor, true).has_value()) << "an analysed seed";

  // Without the audio model the results never stored are waveforms: the model is the reason.
  fake->problem = CmdError::make("unreadable", "similar-sound search needs the audio model, which is not installed");
  fake->unstored = {kRain, kDoor};
  auto without_model = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_FALSE(without_model);
  EXPECT_EQ(without_model.error().code, "unreadable");
  auto one_without_model = seed_refusal(*fake, kRain, true);
  ASSERT_TRUE(one_without_model);
  EXPECT_EQ(one_without_model->code, "unreadable");
}

TEST_F(SimilarityEval, SeedsThatCannotBeSearched) {
  fake->not_ready = {kRain};
  auto one = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->similar->seeds_skipped, 1u);
  fake->not_ready = {kRain, kDoor};
  auto none = eval({}, {{"similar-to", {ref(kDoor), ref(kRain)}}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, "notReady");
  EXPECT_EQ(none.error().message, "none of the --similar-to sounds has been analyzed yet");
}

// With no usable audio model no seed will ever be analysed: the answer says
// so instead of asking to wait, which a retrying script would do for ever.
TEST_F(SimilarityEval, AMissingModelIsSaidInsteadOfWaitingForTheAnalysis) {
  fake->problem = CmdError::make("unreadable", "similar-sound search needs the audio model, which is not installed");
  auto usable = eval({}, {{"similar-to", {ref(kDoor)}}});
  ASSERT_TRUE(usable) << usable.error().message;
  EXPECT_EQ(fake->problem_asked, 0) << "a seed that was analysed needs no model check";
  fake->not_ready = {kRain, kDoor};
  for (const char* option : {"similar-to", "not-similar-to"}) {
    SCOPED_TRACE(option);
    auto none = eval({}, {{option, {ref(kDoor), ref(kRain)}}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, "unreadable");
    EXPECT_EQ(none.error().message, "similar-sound search needs the audio model, which is not installed");
  }
}

TEST_F(SimilarityEval, SeedRefusals) {
  std::vector<std::string> hundred_and_one;
  std::vector<std::string> repeated;
  struct Case {
    const char* name;
    std::vector<std::string> seeds;
    FlagMap extra;
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      {"limit over the similar search's", {"0b000000-0000-4000-8000-000000000009:1"}, {{"limit", {"5001"}}}, "badArgs",
       "--limit with --similar-to is at most 5000 (the app's similar search limit)"},
      {"unknown library", {"0b000000-0000-4000-8000-000000000009:1"}, {}, "notRegistered",
       "--similar-to takes a registered or scratch sound, not: 0b000000-0000-4000-8000-000000000009:1"},
      {"known library, unknown file", {std::string(kFoley) + ":99"}, {}, "notFound",
       std::string("--similar-to: no sound ") + kFoley + ":99"},
      {"beyond the scratch list", {"scratch:#3"}, {}, "notFound", "there is no scratch:#3"},
      {"a path in no library", {"/nowhere/at/all.wav"}, {}, "notRegistered",
       "--similar-to takes a registered or scratch sound, not: /nowhere/at/all.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlagMap flags = c.extra;
    flags["similar-to"] = c.seeds;
    auto e = eval({}, flags);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().code, c.code);
    EXPECT_EQ(e.error().message, c.message);
  }
  // The same sound named twice is one seed; a uuid in upper case is the same library.
  std::string upper = kFoley;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  fake->depths.clear();
  ASSERT_TRUE(eval({}, {{"similar-to", {ref(kDoor), upper + ":2", "/data/foley/Doors/door.wav"}}}));
  EXPECT_EQ(fake->depths.size(), 1u);
}

TEST_F(SimilarityEval, ResultTokenSeedsDropWhatIsGone) {
  auto token = tokens.issue(std::make_shared<const SoundKeys>(SoundKeys{{1, 404}, kDoor, {0, 99}}), 1, false, {}, services().now);
  ASSERT_TRUE(token);
  auto e = eval({}, {{"similar-to", {"result:" + *token}}});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->warnings, std::vector<std::string>{"2 of the --similar-to sounds no longer exist and were not used"});
  auto gone = tokens.issue(std::make_shared<const SoundKeys>(SoundKeys{{1, 404}}), 1, false, {}, services().now);
  auto none = eval({}, {{"similar-to", {"result:" + *gone}}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "--similar-to resolved to no sounds");
}

TEST_F(SimilarityEval, NotSimilarToRemovesMoreAtHigherStrength) {
  struct Case {
    const char* strength;
    Names left;
    std::uint64_t removed;
  };
  // The seed itself is scored like any other; wind has no embedding and stays.
  const Case cases[] = {{"high", {"wind.wav"}, 4}, {"medium", {"rain forest.wav", "wind.wav"}, 3},
                        {"low", {"drops.flac", "rain forest.wav", "wind.wav"}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strength);
    auto e = eval({}, {{"not-similar-to", {ref(kDoor)}}, {"strength", {c.strength}}});
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(names(*e), c.left);
    EXPECT_EQ(e->excluded_by_similarity, std::optional<std::uint64_t>{c.removed});
  }
  // Scratch items in play stay, whatever they sound like.
  EXPECT_EQ(names_for({}, {{"select", {R"({"all":[{"in":["library:Foley","scratch:"]},{"not_similar_to":")" + ref(kDoor) + R"("}]})"}}}),
            (Names{"Rain_01.WAV", "click.wav"}));
  // Two filters add up; an empty selection counts 0.
  auto both = eval({}, {{"select", {R"({"all":[{"not_similar_to":")" + ref(kRain) + R"(","strength":"low"},{"not_similar_to":")" +
                                        ref(kForest) + R"(","strength":"low"}]})"}}});
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(both->excluded_by_similarity, std::optional<std::uint64_t>{4});  // door, rain, drops by the rain; forest by itself
  auto empty = eval({}, {{"select", {R"({"all":[{"in":"dir:/data/foley/Rai"},{"not_similar_to":")" + ref(kDoor) + R"("}]})"}}});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->keys.empty());
  EXPECT_EQ(empty->excluded_by_similarity, std::optional<std::uint64_t>{0});
  // Without an embedding for any seed it cannot filter.
  fake->not_ready = {kDoor};
  auto refused = eval({}, {{"not-similar-to", {ref(kDoor)}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "notReady");
}

TEST_F(SimilarityEval, NotSimilarToChecksAtMostFiftyThousandSounds) {
  auto bulk = [&](int first, int last) {
    run_lib(kAmbience, "WITH RECURSIVE k(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM k WHERE i < " +
                           std::to_string(last) +
                           ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                           "scanned_at) SELECT i, 'bulk/' || i || '.wav', i || '.wav', 'wav', 1, 1, 1 FROM k");
    rebuild();
  };
  bulk(100, 100 + 49998 - 1);  // with rain forest and wind: 50,000 in Ambience
  const FlagMap flags{{"in", {"library:Ambience"}}, {"not-similar-to", {ref(kDoor)}}};
  auto at_cap = eval({}, flags);
  ASSERT_TRUE(at_cap) << at_cap.error().message;
  bulk(100 + 49998, 100 + 49998);
  auto over = eval({}, flags);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, "badArgs");
  EXPECT_EQ(over.error().message, "--not-similar-to can check up to 50000 sounds, but the other conditions leave 50001");
}

TEST_F(SimilarityEval, SearchSoundsReportsTheRanking) {
  auto ask = [&](FlagMap flags) {
    CmdRequest request;
    request.verb = "search";
    request.target = "sounds";
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> {
      auto s = services();
      s.similarity = fake;
      return s;
    };
    SingleReply recorder;
    auto done = search_sounds_command(env, request, recorder);
    EXPECT_TRUE(done) << (done ? "" : done.error().message);
    return recorder.got;
  };
  fake->not_ready = {kForest};
  auto reply = ask({{"similar-to", {ref(kDoor), ref(kForest)}}, {"limit", {"1"}}, {"fields", {"name"}}});
  EXPECT_EQ(reply["items"], (SortedJson::array({SortedJson{{"name", "rain_01.wav"}}})));
  // The forest is a seed, even one that could not be searched from: never ranked.
  EXPECT_EQ(reply["total"], 2);
  EXPECT_EQ(reply["capped"], true);
  EXPECT_EQ(reply["seed_hits"], (SortedJson::array({SortedJson{{"files", 2}, {"seed_hits", 1}}})));
  EXPECT_EQ(reply["unanalyzed"], 1);
  EXPECT_EQ(reply["seeds_skipped"], 1);
  EXPECT_FALSE(reply.contains("excluded_by_similarity"));
  // Without skipped seeds the count is left out; unanalyzed 0 is still there.
  fake->not_ready.clear();
  auto plain = ask({{"similar-to", {ref(kDoor)}}, {"in", {"library:Foley"}}});
  EXPECT_FALSE(plain.contains("seeds_skipped"));
  EXPECT_EQ(plain["unanalyzed"], 0);
  EXPECT_EQ(ask({{"not-similar-to", {ref(kDoor)}}})["excluded_by_similarity"], 4);
}

TEST_F(SimilarityEval, APathOutsideTheLibrariesFindsTheSoundByIdentity) {
  // door.wav is catalogued with 100 bytes, modified at 1000 s.
  const auto copy = tmp.path() / "moved" / "door.wav";
  std::filesystem::create_directories(copy.parent_path());
  std::ofstream(copy, std::ios::binary) << std::string(100, 'x');
  struct utimbuf times {1000, 1000};
  ASSERT_EQ(::utime(copy.c_str(), &times), 0);
  auto e = run({copy.string()}, {});
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(names(*e), Names{"door.wav"});
  ASSERT_EQ(e->path_matches.count(kDoor), 1u);
  EXPECT_FALSE(e->path_matches.at(kDoor).exact);
  // Names compare as the window's drop compares them, byte for byte after
  // NFC: on a case-sensitive file system DOOR.wav is a file of its own, by
  // identity as by its place under a root.
  const auto upper = copy.parent_path() / "DOOR.wav";
  std::filesystem::rename(copy, upper);
  auto cased = run({upper.string(), "/data/foley/doors/DOOR.WAV"}, {});
  ASSERT_TRUE(cased) << cased.error().message;
  EXPECT_TRUE(cased->keys.empty());
  EXPECT_EQ(cased->unmatched.size(), 2u);
  // Another size, or a folder, names nothing.
  std::filesystem::rename(upper, copy);
  std::ofstream(copy, std::ios::binary | std::ios::app) << "y";
  ASSERT_EQ(::utime(copy.c_str(), &times), 0);
  auto other = run({copy.string(), copy.parent_path().string()}, {});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->keys.empty());
  EXPECT_EQ(other->unmatched.size(), 2u);
}

}  // namespace
}  // namespace orvane::cli::queries::testing
