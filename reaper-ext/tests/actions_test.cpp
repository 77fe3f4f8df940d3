// The two actions on REAPER's selected item, through the real extension in
// the fake host with a scripted launcher: the selection rules, where the
// launcher path comes from, the calls and their arguments, and what the user
// is told. The launcher's own rules (who may own it, the reply line, the
// output cap and the kill after 15 s) are tested on the routine itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "library/actions.h"
#include "library/launcher.h"
#include "reaper_ext_testing/actions_host.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace orvane::reaper;

// The file's mode decides: 0775 lets the group write and 0757 lets everyone else, and either is
// enough for a refusal. A directory and a relative path are refused with texts of their own.
TEST(Launcher, OnlyAFileOfTheUserThatNoOneElseMayChangeIsRun) {
  TempDir dir;
  const std::string good = write_script(dir, "good", "exit 0\n");
  const std::string shared = write_script(dir, "shared", "exit 0\n", 0775);
  const std::string open = write_script(dir, "open", "exit 0\n", 0757);
  struct Case {
    std::string path;
    std::string refusal;
  };
  for (const auto& c : std::vector<Case>{{good, ""},
                                         {shared, "the launcher may be changed by other users"},
                                         {open, "the launcher may be changed by other users"},
                                         {dir.path(), "the launcher is not a regular file"},
                                         {"relative/orvane-cli", "the launcher path is not absolute"}}) {
    EXPECT_EQ(launcher_refusal(c.path), c.refusal) << c.path;
  }
  // run_orvane_cli applies the same check before starting anything. The refusal is wrapped with
  // the path, and the exit code stays unset because no process ran.
  const CliRun refused = run_orvane_cli(shared, {"show", "sound", "/a.wav"});
  EXPECT_EQ(refused.failure, "Orvane could not be started (" + shared + "): the launcher may be changed by other users");
  EXPECT_FALSE(refused.exit_code);
}

// Lines that are not a whole JSON object are passed over, so progress text may surround the reply.
// In the trailing-junk case the last line fails to parse because of its " x", and the choice falls
// back to the line before it. Byte 0xFF can never occur in UTF-8, so that line gives no reply.
TEST(Launcher, TheLastJsonObjectLineIsTheReply) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<json> reply;
  };
  const std::vector<Case> cases = {
      {"progress before", "working\n{\"ok\":true}\n", json{{"ok", true}}},
      {"text after", "{\"a\":1}\ndone\n", json{{"a", 1}}},
      {"trailing junk skipped", "{\"a\":1}\n{\"b\":2} x\n", json{{"a", 1}}},
      {"leading spaces and CRLF", "  {\"a\":1}\r\n", json{{"a", 1}}},
      {"array not considered", "[1]\n", std::nullopt},
      {"invalid UTF-8", "{\"a\":\"\xff\"}\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_reply(c.output), c.reply) << c.name;
}

// A CliRun is filled here as failure, exit code, reply. A string message in the reply is used as
// it stands, with a hint that is not empty on a second line. Without one, exit code 3 means Orvane
// is not running, and a code such as 5 is quoted in a general text.
TEST(Launcher, FailureTexts) {
  struct Case {
    const char* name;
    CliRun run;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"message and hint", {std::nullopt, 2, json{{"error", {{"message", "No such sound."}, {"hint", "Scan it."}}}}},
       "No such sound.\nScan it."},
      {"empty hint", {std::nullopt, 2, json{{"error", {{"message", "m"}, {"hint", ""}}}}}, "m"},
      {"message not a string", {std::nullopt, 5, json{{"error", {{"message", 1}}}}},
       "Orvane could not accept the request (exit code 5)."},
      {"not running", {std::nullopt, 3, std::nullopt}, "Orvane is not running."},
      {"failure", {"Orvane did not answer within 15 seconds", std::nullopt, std::nullopt},
       "Orvane did not answer within 15 seconds"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli_failure_text(c.run), c.text) << c.name;
}

TEST(Launcher, ArgumentsExitCodesAndTheOutputCap) {
  TempDir dir;
  const std::string args = dir.path() + "/args";
  // The script writes each argument on a line of its own, so an argument split at a space would
  // show up as two lines.
  const std::string echo = write_script(dir, "echo", "for a in \"$@\"; do echo \"$a\" >> '" + args +
                                                         "'; done\necho '{\"result\":{}}'\nexit 4\n");
  // path_argument puts "./" before a name that starts with a dash, so the launcher cannot read
  // "-rf.wav" as options.
  const CliRun run = run_orvane_cli(echo, {"show", "sound", path_argument("-rf.wav"), "/a b.wav"});
  // A nonzero exit is not a failure of the run: the code and the reply are both handed to the
  // caller.
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.reply, (json{{"result", json::object()}}));
  EXPECT_EQ(read_text(args), "show\nsound\n./-rf.wav\n/a b.wav\n");
  // More than 4 MiB of output: drained, not read.
  const std::string flood = write_script(dir, "flood", "head -c 5000000 /dev/zero | tr '\\0' 'x'\necho\n"
                                                        "echo '{\"ok\":true}'\n");
  // The 5,000,000 bytes exceed the cap of 4,194,304, so the valid JSON on the last line is not
  // taken as a reply. Exit code 0 shows the script could still write to its end and did not block
  // on a full pipe.
  const CliRun big = run_orvane_cli(flood, {});
  EXPECT_EQ(big.exit_code, 0);
  EXPECT_FALSE(big.reply);
}

// The script prints a valid reply first, so the test also shows that a reply is discarded when the
// launcher never ends. It takes about 15 seconds to run.
TEST(Launcher, ALauncherStillRunningAfterFifteenSecondsIsKilled) {
  TempDir dir;
  // exec puts sleep in the shell's place, so the process that gets killed is the sleeping one and
  // no child of the shell is left behind.
  const std::string slow = write_script(dir, "slow", "echo '{\"ok\":true}'\nexec sleep 60\n");
  const CliRun run = run_orvane_cli(slow, {});
  EXPECT_EQ(run.failure, "Orvane did not answer within 15 seconds");
  EXPECT_FALSE(run.exit_code);
  EXPECT_FALSE(run.reply);
}

// The host's SIGCHLD disposition for one case, put back after it.
class HostSigchld {
 public:
  // The disposition belongs to the whole process, so it affects everything the test runs while
  // this object lives. SA_RESTART lets interrupted system calls that support it resume instead of
  // failing with EINTR.
  explicit HostSigchld(void (*handler)(int)) {
    struct sigaction act {};
    act.sa_handler = handler;
    act.sa_flags = SA_RESTART;
    ::sigaction(SIGCHLD, &act, &old_);
  }
  ~HostSigchld() { ::sigaction(SIGCHLD, &old_, nullptr); }
  // A copy would put the old disposition back a second time, possibly over one that was set in
  // between.
  HostSigchld(const HostSigchld&) = delete;
  HostSigchld& operator=(const HostSigchld&) = delete;

 private:
  struct sigaction old_ {};
};

// Stands in for a host whose handler collects every child, including the launcher the extension
// started, so that the extension's own wait finds no child left.
void reap_every_child(int) {
  // waitpid may set errno, and the handler can interrupt code that is about to read it, so the old
  // value is put back at the end.
  const int saved = errno;
  // Pending SIGCHLD signals merge into one, so a single call may have several ended children to
  // collect. WNOHANG stops the loop when the rest are still running.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// Linux 6.15 and later keep a process's end on its pidfd after it is reaped.
bool kernel_keeps_exit_codes() {
  utsname name{};
  ::uname(&name);
  // Both stay 0 if the release text cannot be parsed, which counts as an old kernel. A release
  // starting "6.15.2" gives 6 and 15 and passes; 6.9 fails because 9 is compared as a number.
  int major = 0;
  int minor = 0;
  std::sscanf(name.release, "%d.%d", &major, &minor);
  return major > 6 || (major == 6 && minor >= 15);
}

// With SIGCHLD ignored, the kernel discards a child's exit status by itself; with the reaping
// handler, the host takes it first. Both cases must end in the real exit code or in a clear text,
// depending on the kernel.
TEST(Launcher, AHostThatIgnoresOrReapsItsChildrenStillGetsTheAnswer) {
  TempDir dir;
  const std::string echo = write_script(dir, "echo", "echo '{\"result\":{}}'\nexit 4\n");
  const std::string missing = write_script(dir, "missing", "exit 0\n");
  // Rewriting the file keeps its executable mode, but its interpreter does not exist. Starting it
  // therefore fails with "No such file or directory" although the script itself is there.
  std::ofstream(missing) << "#!" << dir.path() << "/no-such-shell\n";
  struct Case {
    const char* name;
    void (*handler)(int);
  };
  for (const auto& c : std::vector<Case>{{"default", SIG_DFL}, {"ignored", SIG_IGN}, {"reaped", reap_every_child}}) {
    // Lives for one pass of the loop, so the earlier disposition is back before the next case sets
    // its own.
    HostSigchld host(c.handler);
    const CliRun run = run_orvane_cli(echo, {"show", "sound", "/a.wav"});
    if (c.handler != SIG_DFL && !kernel_keeps_exit_codes()) {
      // Nothing is killed, and the user is told why there is no answer.
      EXPECT_EQ(run.failure, kLauncherCodeTaken) << c.name;
    } else {
      // The streamed text is evaluated only when the expectation fails, which is when `failure`
      // holds a value to dereference.
      EXPECT_FALSE(run.failure) << c.name << ": " << *run.failure;
      EXPECT_EQ(run.exit_code, 4) << c.name;
      EXPECT_EQ(run.reply, (json{{"result", json::object()}})) << c.name;
    }
    // A launcher that cannot be started must give the same text under each disposition; it must
    // not be mistaken for an exit code that was lost.
    const CliRun refused = run_orvane_cli(missing, {});
    EXPECT_EQ(refused.failure, "Orvane could not be started (" + missing + "): No such file or directory (os error 2)")
        << c.name;
  }
}

// The expected values are the range's start and end, then trim, partial and processing. Trim
// appears when the time selection cuts into the item, partial when less than the whole file is
// covered, and processing when the item would sound different from its file.
TEST(FindSimilarDecision, RangePartialAndProcessing) {
  struct Case {
    const char* name;
    std::function<void(SimilarInputs&)> change;
    SimilarDecision expected;
  };
  // A plain item: a 10 s file at 5 s, played whole and unchanged.
  const auto plain = [] {
    // With these values the item covers 5 to 15 s on the timeline, which is the range expected
    // wherever a case does not change position, length or selection.
    SimilarInputs in;
    in.source_length = 10;
    in.position = 5;
    in.length = 10;
    return in;
  };
  // The cases sit on both sides of each tolerance. A selection 0.3 ms inside the item moves the
  // range's start but is no trim, while 1 ms inside is one. In the section case the take starts at
  // 2.5 + 1 = 3.5 s and runs 6.5 s to the file's end at 10 s, so the late start alone makes it
  // partial. At half rate the 10 s file lasts 20 s, so it is played whole yet counts as processed.
  const std::vector<Case> cases = {
      {"plain", [](SimilarInputs&) {}, {5, 15, false, false, false}},
      {"selection outside", [](SimilarInputs& in) { in.selection_start = 20, in.selection_end = 30; }, {5, 15, false, false, false}},
      {"selection 0.3 ms in", [](SimilarInputs& in) { in.selection_start = 5.0003, in.selection_end = 40; },
       {5.0003, 15, false, false, false}},
      {"selection 1 ms in", [](SimilarInputs& in) { in.selection_start = 5.001, in.selection_end = 40; },
       {5.001, 15, true, true, false}},
      {"section 2.5 s in", [](SimilarInputs& in) { in.section_offset = 2.5, in.start_offset = 1, in.length = 6.5; },
       {5, 11.5, false, true, false}},
      {"ends 1.5 ms early", [](SimilarInputs& in) { in.length = 9.9985; }, {5, 14.9985, false, false, false}},
      {"half rate", [](SimilarInputs& in) { in.playrate = 0.5, in.length = 20; }, {5, 25, false, false, true}},
      {"rate within 1e-6", [](SimilarInputs& in) { in.playrate = 1.0000005; }, {5, 15, false, false, false}},
      {"reversed", [](SimilarInputs& in) { in.reversed = true; }, {5, 15, false, false, true}},
      {"fade in", [](SimilarInputs& in) { in.fade_in = 0.001; }, {5, 15, false, false, true}},
      {"active effect", [](SimilarInputs& in) { in.effect_active = true; }, {5, 15, false, false, true}},
      {"looped twice", [](SimilarInputs& in) { in.loop_source = 1, in.length = 20; }, {5, 25, false, false, true}},
      {"loop within the file", [](SimilarInputs& in) { in.loop_source = 1, in.length = 10.001; },
       {5, 15.001, false, false, false}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh plain item, so a change made by one cannot leak into the next.
    SimilarInputs in = plain();
    c.change(in);
    const SimilarDecision d = decide_similar(in);
    // Compares within a few units in the last place, because sums such as 5 + 9.9985 need not
    // equal the written decimal exactly.
    EXPECT_DOUBLE_EQ(d.range_start, c.expected.range_start) << c.name;
    EXPECT_DOUBLE_EQ(d.range_end, c.expected.range_end) << c.name;
    EXPECT_EQ(d.trim, c.expected.trim) << c.name;
    EXPECT_EQ(d.partial, c.expected.partial) << c.name;
    EXPECT_EQ(d.processing, c.expected.processing) << c.name;
  }
}

using Actions = ActionsHost;

// No hello and no settings file name a launcher here, yet the messages speak only of the
// selection, which proves that it is checked first. The runs still return true, because a refused
// action counts as handled.
TEST_F(Actions, TheSelectionIsCheckedBeforeTheLauncher) {
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  select_sound("a.wav");
  select_sound("b.wav");
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  // Leaves only the first item selected and then removes its takes, so the count is right and the
  // missing take is what gets reported.
  hosted.host->all_items()[1]->selected = false;
  hosted.host->all_items()[0]->takes.clear();
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  EXPECT_EQ(hosted.host->messages(),
            (std::vector<std::string>{"Select an item first.", "Select exactly one item.", "Select an audio take."}));
  // Ids that belong to neither action are reported as not handled and add no message.
  EXPECT_FALSE(hosted.host->run_command(0));
  EXPECT_FALSE(hosted.host->run_command(12345));
}

// Goes through three states of the settings file: missing, holding an unusable path, and holding
// the real launcher. The last run succeeds without a reload, so the file is read again for each
// action.
TEST_F(Actions, WithoutAHelloTheSettingsFileNamesTheLauncher) {
  select_sound("a.wav");
  const std::string config = hosted.dir.path() + "/REAPER/UserPlugins/reaper_orvane.json";
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  ASSERT_EQ(hosted.host->messages().size(), 1u);
  // rfind with position 0 tests whether the message starts with this text. What follows the
  // bracket is the reason for the read error, which is not compared.
  EXPECT_EQ(hosted.host->messages()[0].rfind("Orvane is not set up yet.\n" + config + " could not be read (", 0), 0u)
      << hosted.host->messages()[0];
  // The folder is made only now, because the run above needs the file to be missing.
  fs::create_directories(fs::path(config).parent_path());
  // A relative path is treated like a missing entry, so the user is told to install again rather
  // than shown a launcher refusal.
  std::ofstream(config) << R"({"orvane_cli":"relative/orvane-cli"})";
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  EXPECT_EQ(hosted.host->messages()[1], "Orvane is not set up yet.\n" + config +
                                            " does not contain the Orvane path.\nOpen Orvane > Settings > DAW and "
                                            "install the REAPER extension again.");
  std::ofstream(config) << json{{"orvane_cli", launcher}}.dump();
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  EXPECT_EQ(calls_after(1), (std::vector<std::string>{"show sound " + hosted.dir.path() + "/a.wav"}));
}

// A notFound reply brings no message box although the launcher exits with 2, while another error
// code with the same exit is shown with its hint.
TEST_F(Actions, ShowInLibraryTellsTheLaunchersErrorButNotANotFound) {
  hello();
  select_sound("a.wav");
  ::setenv("SHOW_EXIT", "2", 1);
  ::setenv("SHOW_REPLY", R"({"error":{"code":"notFound","message":"not in a library"}})", 1);
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  ASSERT_EQ(calls_after(1).size(), 1u);
  // The environment changes only once the first call's launcher has started.
  ::setenv("SHOW_REPLY", R"({"error":{"code":"badArgs","message":"Bad path.","hint":"Check it."}})", 1);
  EXPECT_TRUE(run("ORVANE_SHOW_IN_LIBRARY"));
  // The second error is the only message in the list, which also proves that the first call added
  // none.
  EXPECT_EQ(messages_after(1), (std::vector<std::string>{"Bad path.\nCheck it."}));
  EXPECT_EQ(calls_after(2).size(), 2u);
}

// An unprocessed item played whole needs no rendered audio, so the path given to the probe is also
// the one searched. The expected list fixes the order: probe first, then search.
TEST_F(Actions, FindSimilarProbesThenSearchesTheFileItself) {
  hello();
  select_sound("a.wav");
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  const std::string path = hosted.dir.path() + "/a.wav";
  EXPECT_EQ(calls_after(2), (std::vector<std::string>{"probe files " + path, "show similar " + path}));
  EXPECT_TRUE(hosted.host->messages().empty());
}

TEST_F(Actions, FindSimilarReportsTheProbesExitCodes) {
  hello();
  // The pointer is kept so that the take's rate can be changed after the probe cases.
  FakeItem* item = select_sound("a.wav");
  struct Case {
    const char* probe_exit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"3", "Orvane is not running."},
      {"7", "Orvane could not check the file (exit code 7)."},
  };
  // Messages add up across the cases, so case i expects i + 1 of them and looks at the last one.
  for (size_t i = 0; i < cases.size(); ++i) {
    ::setenv("PROBE_EXIT", cases[i].probe_exit, 1);
    EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
    const std::vector<std::string> messages = messages_after(i + 1);
    // An ASSERT rather than an EXPECT, because back() on an empty list would be undefined.
    ASSERT_EQ(messages.size(), i + 1) << cases[i].probe_exit;
    EXPECT_EQ(messages.back(), cases[i].message);
  }
  // A rate of 0 is refused with a text of its own. The probe's exit code is unset first, so that
  // the message cannot come from a failing probe.
  item->takes[0]->values["D_PLAYRATE"] = 0;
  ::unsetenv("PROBE_EXIT");
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  ASSERT_EQ(hosted.host->messages().size(), cases.size() + 1);
  EXPECT_EQ(hosted.host->messages().back(), "Unsupported take playrate.");
}

}  // namespace
}  // namespace orvane::reaper_testing
