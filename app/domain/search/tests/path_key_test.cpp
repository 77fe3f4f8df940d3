// Path keys on a case-sensitive file system where '\' is a name character.
#include <gtest/gtest.h>

#include "domain_search/path_key.h"

namespace orvane::domain::search {
namespace {

// The two strings render as the same letter but differ in bytes: 65 CC 81 here against C3 A9
// below. A plain byte comparison would call them different, so the cases that mix them pass only
// if one side is composed first.
const std::string kNfdE = "e\xCC\x81";  // e + combining acute
const std::string kNfcE = "\xC3\xA9";   // é

TEST(PathKey, KeepsCaseAndBackslashesAndComposesToNfc) {
  struct Case {
    const char* name;
    std::string path;
    std::string key;
  };
  // Only trailing slashes are dropped, and a path made of nothing else shrinks to the empty key.
  // "///" and "" therefore share one key, and neither yields "/".
  const Case cases[] = {
      {"trailing slashes", "/Sounds/Foley///", "/Sounds/Foley"},
      {"case kept", "/Lib/Kick.WAV", "/Lib/Kick.WAV"},
      {"backslash is a name character", "/lib/a\\b.wav", "/lib/a\\b.wav"},
      {"only slashes", "///", ""},
      {"empty", "", ""},
      {"decomposed composed", "/lib/caf" + kNfdE, "/lib/caf" + kNfcE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_path_separators(c.path), c.key);
  }
}

TEST(PathKey, MatchesWholeComponentsByteForByte) {
  struct Case {
    const char* name;
    std::string path;
    std::string root_key;
    std::optional<std::string> want;
  };
  // The result has three outcomes that must stay apart: nullopt for a path not under the root, an
  // empty string for the root itself, and otherwise the remainder without a leading slash.
  // Composition serves the comparison only: the decomposed "/cafe" component matches its composed
  // root, while a decomposed remainder comes back with its own bytes.
  const Case cases[] = {
      {"below", "/Lib/Foo/bar.WAV", "/Lib", std::string("Foo/bar.WAV")},
      {"root key with trailing slash", "/Lib/Foo/bar.WAV", "/Lib/", std::string("Foo/bar.WAV")},
      {"root itself", "/Lib", "/Lib", std::string("")},
      {"root with slash", "/Lib/", "/Lib", std::string("")},
      {"prefix is not a component", "/Library/x.wav", "/Lib", std::nullopt},
      {"deeper root", "/Lib", "/Lib/sub", std::nullopt},
      {"empty root", "/Lib/x.wav", "", std::nullopt},
      {"other case is another folder", "/lib/x.wav", "/Lib", std::nullopt},
      {"doubled separators", "/Lib//a/b.wav", "/Lib", std::string("a/b.wav")},
      {"backslash name is not a separator", "/Lib\\a/b.wav", "/Lib", std::nullopt},
      {"decomposed root component", "/caf" + kNfdE + "/x.wav", "/caf" + kNfcE, std::string("x.wav")},
      {"remainder keeps its form", "/Lib/caf" + kNfdE, "/Lib", "caf" + kNfdE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_match_path(c.path, c.root_key), c.want);
  }
}

TEST(PathKey, VolumeRootsAndParents) {
  // An absolute path has the root "/", while a relative one has none, which is nullopt and not an
  // empty string.
  EXPECT_EQ(volume_root_of("/a/b.wav"), std::optional<std::string>("/"));
  EXPECT_EQ(volume_root_of("a/b.wav"), std::nullopt);
  struct Case {
    const char* path;
    const char* parent;
  };
  // A trailing slash does not count as a component, so "/a/b/" has the parent "/a" just like
  // "/a/b". The chain upwards ends in the empty string: "/x" gives "/", and "/" gives "". A loop
  // that climbs parents can stop there.
  const Case cases[] = {{"/a/b.wav", "/a"}, {"/a/b/", "/a"}, {"/x", "/"},   {"/", ""},
                        {"name.wav", ""},   {"", ""},        {"a/b", "a"}, {"/a//b", "/a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_of(c.path), c.parent);
  }
}

}  // namespace
}  // namespace orvane::domain::search
