// The old launch options and their translation into command-line words.
#include <gtest/gtest.h>

#include "domain_library/launch_options.h"

namespace orvane::domain::library {
namespace {

using Words = std::vector<std::string>;

// Feeds old launch options to parse_startup_options and checks which of three results comes back:
// an error, a translated command or the sign that these are not launch options. The error table
// compares the full message text, the translation table compares the new command words. Both pass
// /work as the base folder, so relative file names must come back as absolute paths.
TEST(LaunchOptions, ErrorTable) {
  struct Case {
    Words args;
    std::string message;
  };
  // Some rows break more than one expectation and so fix which message wins: --range with
  // --delete-source-after-scratch-add reports the conflict, although --find-similar is there. In
  // -2 the start is empty, which gives a different message from abc-2, where it is no number. The
  // word nan is refused too, although common number parsers accept it. An option word is not taken
  // as a file name, so --find-similar followed by --range lacks its path.
  const Case cases[] = {
      {{"--find-similar", "a.wav", "--range", "12.5-14.0", "--delete-source-after-scratch-add"},
       "--delete-source-after-scratch-add cannot be used together with --range"},
      {{"--range", "1-2"}, "--range requires --find-similar <file>"},
      {{"--delete-source-dir-if-empty"}, "--delete-source-dir-if-empty requires --delete-source-after-scratch-add"},
      {{"--delete-source-after-scratch-add"}, "--delete-source-after-scratch-add requires --find-similar <file>"},
      {{"--show-in-library", "a.wav", "--delete-source-after-scratch-add"},
       "--delete-source-after-scratch-add requires --find-similar <file>"},
      {{"--find-similar", "a.wav", "--delete-source-dir-if-empty"},
       "--delete-source-dir-if-empty requires --delete-source-after-scratch-add"},
      {{"--probe-audio", "x.wav", "--range", "1-2"}, "--probe-audio <file> takes no other argument, got: --range"},
      {{"--probe-audio"}, "--probe-audio requires a file path"},
      {{"--show-in-library", "a.wav", "--find-similar", "b.wav"},
       "--show-in-library and --find-similar cannot be used together"},
      {{"--find-similar", "a.wav", "extra"}, "unexpected argument: extra"},
      {{"--find-similar", "a.wav", "--range", "abc-2"},
       "--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: abc-2"},
      {{"--find-similar", "a.wav", "--range", "-2"}, "--range requires <start>-<end> in seconds"},
      {{"--find-similar", "--range"}, "--find-similar requires a file path"},
      {{"--find-similar", "a.wav", "--range", "nan"},
       "--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: nan"},
      {{"--find-similar", "a.wav", "--range", "1-x"},
       "--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: 1-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto got = parse_startup_options(c.args, "/work");
    // Stops here on another result, since std::get would throw on it.
    ASSERT_TRUE(std::holds_alternative<StartupOptionError>(got));
    EXPECT_EQ(fmt_startup_option(std::get<StartupOptionError>(got)), c.message);
  }
}

// Checks accepted options word for word, including how paths and numbers are rewritten. Files are
// joined to the base and tidied without touching the disk's contents: ../b.wav from /work becomes
// /b.wav, and /x/./y/../z.wav becomes /x/z.wav.
TEST(LaunchOptions, Translations) {
  struct Case {
    const char* name;
    Words args;
    Words words;
  };
  // The dash that splits a range is not the one in an exponent: 1e-3-2 runs from 0.001 to 2.
  // Numbers are written back in a short form with milliseconds as the finest step, so 14.0 becomes
  // 14, 0.0005 rounds up to 0.001 and 1e3 becomes 1000. A start alone, with or without a dash,
  // means open to the end. Spaces around the numbers are dropped.
  const Case cases[] = {
      {"range open at the end", {"--find-similar", "a.wav", "--range", "12.5-"}, {"show", "similar", "/work/a.wav", "--range", "12.5-"}},
      {"range without dash", {"--find-similar", "a.wav", "--range", "12.5"}, {"show", "similar", "/work/a.wav", "--range", "12.5-"}},
      {"range bounds", {"--find-similar", "a.wav", "--range", "12.5-14.0"}, {"show", "similar", "/work/a.wav", "--range", "12.5-14"}},
      {"exponent is not a split", {"--find-similar", "a.wav", "--range", "1e-3-2"}, {"show", "similar", "/work/a.wav", "--range", "0.001-2"}},
      {"both delete switches",
       {"--find-similar", "a.wav", "--delete-source-after-scratch-add", "--delete-source-dir-if-empty"},
       {"show", "similar", "/work/a.wav", "--delete-source", "--delete-source-dir"}},
      {"a later file wins", {"--find-similar", "a.wav", "--find-similar", "../b.wav"}, {"show", "similar", "/b.wav"}},
      {"show", {"--show-in-library", "/x/./y/../z.wav"}, {"show", "sound", "/x/z.wav"}},
      {"probe ignores unknown options", {"--probe-audio", "x.wav", "--verbose"}, {"probe", "files", "/work/x.wav"}},
      {"range in whole and fractional seconds", {"--find-similar", "/a.wav", "--range", "1.5-3"},
       {"show", "similar", "/a.wav", "--range", "1.5-3"}},
      {"a lone start", {"--find-similar", "/a.wav", "--range", "2"}, {"show", "similar", "/a.wav", "--range", "2-"}},
      {"milliseconds round", {"--find-similar", "/a.wav", "--range", "0.0005-1"},
       {"show", "similar", "/a.wav", "--range", "0.001-1"}},
      {"spaces and exponents", {"--find-similar", "/a.wav", "--range", " .5 - 1e3"},
       {"show", "similar", "/a.wav", "--range", "0.5-1000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_startup_options(c.args, "/work");
    ASSERT_TRUE(std::holds_alternative<StartupCommand>(got));
    // Compares order as well as content, so the range and the delete switches must follow the
    // file.
    EXPECT_EQ(std::get<StartupCommand>(got).words, c.words);
  }
  // The note names the old options that were used and spells out the new command in general form,
  // so the base folder and the file name don't show up in it.
  auto with_delete = parse_startup_options({"--find-similar", "a.wav", "--delete-source-after-scratch-add"}, "/w");
  EXPECT_EQ(std::get<StartupCommand>(with_delete).note,
            "note: --find-similar ... --delete-source-after-scratch-add is an old form that will be removed in a "
            "later release; use: orvane show similar <file> [--range <start>-<end>] [--delete-source] "
            "[--delete-source-dir]");
  // Ordinary command words, help and an empty line must be passed over rather than refused. The
  // unknown --verbose is no error here, whereas a stray word after --find-similar is one in the
  // table above.
  for (const Words& other : {Words{"get", "libraries"}, Words{"--help"}, Words{}, Words{"--help", "--verbose"}}) {
    EXPECT_TRUE(std::holds_alternative<NotLaunchOptions>(parse_startup_options(other, "/work")));
  }
}

}  // namespace
}  // namespace orvane::domain::library
