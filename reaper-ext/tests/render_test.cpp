// Find similar for what a take really plays: the item is rendered into a new
// private folder, handed to the program and cleaned up, through the real
// extension in the fake host; the names and the folder rules on the routines
// themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "library/render.h"
#include "private_dir.h"
#include "reaper_ext_testing/actions_host.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using namespace orvane::reaper;
using SystemClock = std::chrono::system_clock;

// Builds a clock reading from microseconds since the epoch, so a folder name can be checked digit
// by digit. The cast is needed because the system clock's own tick length differs between
// platforms.
SystemClock::time_point at_micros(long long micros) {
  return SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(std::chrono::microseconds(micros)));
}

// Sorted because a directory iterator promises no order. The error code makes a folder that does
// not exist or cannot be opened give an empty list instead of throwing, so an empty result does
// not prove that the folder is there. A link to a folder is followed and lists its target.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A relative XDG_RUNTIME_DIR names no folder (XDG says so): the extension
// renders where the program looks without it, never below REAPER's working folder.
TEST(RenderFolder, ARelativeRuntimeFolderIsIgnoredAsTheProgramIgnoresIt) {
  // The text is copied into `saved` before the first setenv, which may invalidate the pointer
  // getenv returned. After that `was` serves only to tell a variable that was unset from one that
  // had a value, so the end of the test can restore either state.
  const char* was = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = was ? was : "";
  const std::string fallback = "/tmp/orvane-" + std::to_string(::geteuid());
  for (const char* relative : {"run", "./run/user", ""}) {
    SCOPED_TRACE(relative);
    ::setenv("XDG_RUNTIME_DIR", relative, 1);
    EXPECT_EQ(private_runtime_path(), fallback);
  }
  ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  // An absolute path is taken as it stands with "/orvane" added; only the text of the result is
  // compared.
  EXPECT_EQ(private_runtime_path(), "/run/user/4242/orvane");
  if (was) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

// The stem starts after the last slash or backslash and loses just its last extension, so
// "Door.Slam.wav" keeps "Door.Slam" and a name that is nothing but ".wav" stays whole. Characters
// such as : $ ? * become "_"; a "$" left in would start a wildcard in REAPER's render pattern.
// Times are rounded to milliseconds: 0.0004 gives 0.000 and 1.9996 gives 2.000.
TEST(RenderNames, FileNameIsTheSourceStemAndTheRangeInTheFile) {
  struct Case {
    std::string source;
    double start, end;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"C:\\snd\\Door.Slam.wav", 1, 2.5, "Door.Slam [1.000-2.500 s]"},
      {"D:/a/b:c$d?.aif", 0, 1, "b_c_d_ [0.000-1.000 s]"},
      {"/snd/.wav", 0, 1, ".wav [0.000-1.000 s]"},
      {"plain", 0.0004, 1.9996, "plain [0.000-2.000 s]"},
      {"/snd/a*b\"c<d>e|f.flac", 3, 5, "a_b_c_d_e_f [3.000-5.000 s]"},
      {"/snd/Tür zu.wav", 10.25, 11, "Tür zu [10.250-11.000 s]"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_file_name(c.source, c.start, c.end), c.name) << c.source;
}

// The attempt is added to the six microsecond digits alone and wraps there without a carry: 999999
// with attempt 1 becomes 000000 while the seconds stay 1700000000. A name can therefore look older
// than the clock, which does no harm as it only has to be unused.
TEST(RenderNames, FolderNameIsSecondsAndSixDigitsMovedOnByTheAttempt) {
  struct Case {
    long long micros;
    int attempt;
    std::string name;
  };
  const std::vector<Case> cases = {
      {1'700'000'000'000'042, 0, "1700000000-000042"},
      {1'700'000'000'000'042, 1, "1700000000-000043"},
      {1'700'000'000'999'999, 1, "1700000000-000000"},
      {1'700'000'000'000'000, 19, "1700000000-000019"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_folder_name(at_micros(c.micros), c.attempt), c.name) << c.micros;
}

TEST(RenderFolders, ANameThatExistsIsNeverReused) {
  TempDir dir;
  const std::string base = dir.path() + "/orvane-render";
  // A clock that stands still makes every call start from the same name, so the result depends
  // only on which folders exist already.
  const auto fixed = [] { return at_micros(1'700'000'000'000'042); };
  const RenderFolder first = make_render_folder(base, fixed);
  EXPECT_EQ(first.path, base + "/1700000000-000042") << first.error;
  // The same microsecond again: the next attempt's name.
  const RenderFolder second = make_render_folder(base, fixed);
  EXPECT_EQ(second.path, base + "/1700000000-000043") << second.error;
  struct stat st {};
  for (const auto& folder : {base, first.path, second.path}) {
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // Both the base, which the first call had to create, and the folders inside it must be closed
    // to group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  // Two names are taken by now; this loop uses up the rest, each call stepping past one more
  // existing folder than the last. The call after it finds no free name, must report that with an
  // empty path, and must not have made an extra folder.
  for (int n = 2; n < kRenderFolderAttempts; ++n) ASSERT_TRUE(make_render_folder(base, fixed).error.empty());
  const RenderFolder none = make_render_folder(base, fixed);
  EXPECT_EQ(none.error, "Could not pick a new temp folder name.");
  EXPECT_TRUE(none.path.empty());
  EXPECT_EQ(entries(base).size(), static_cast<size_t>(kRenderFolderAttempts));
}

TEST(RenderFolders, ABaseFolderThatIsALinkOrOpenToOthersIsRefused) {
  TempDir dir;
  const auto now = [] { return SystemClock::now(); };
  // The link's target is a private folder of the user's own, so the link itself is the only thing
  // left to refuse.
  const std::string elsewhere = dir.path() + "/elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  fs::create_directory_symlink(elsewhere, dir.path() + "/linked");
  // The mode is set with chmod afterwards because the umask would trim the mode a new folder gets.
  const std::string open = dir.path() + "/open";
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  for (const std::string& base : {dir.path() + "/linked", open}) {
    const RenderFolder r = make_render_folder(base, now);
    EXPECT_TRUE(r.path.empty()) << base;
    // Just the start is compared, up to the bracket that opens the reason. For the link, the check
    // that follows looks through it into the target, so it also proves that nothing was created
    // behind it.
    EXPECT_EQ(r.error.rfind("Could not create the temp folder:\n" + base + " (", 0), 0u) << r.error;
    EXPECT_TRUE(entries(base).empty()) << base;
  }
  // The base is created one level deep at most: a missing parent is an error, not a reason to
  // build the whole path.
  const std::string missing_parent = dir.path() + "/no/such/orvane-render";
  EXPECT_EQ(make_render_folder(missing_parent, now).error,
            "Could not create the temp folder:\n" + missing_parent + " (No such file or directory (os error 2))");
}

// A take whose sound the program cannot search as a file: a 4 s item at
// 10 s playing a 10 s file at double rate from 1 s in.
class Render : public ActionsHost {
 protected:
  // With these values the project time t plays second 1 + 2 * (t - 10) of the file. The whole
  // item, 10 to 14 s, thus covers 1 to 9 s, which is the "[1.000-9.000 s]" in the names the tests
  // below expect.
  Render() {
    // The hello comes first because it names the launcher that the actions call.
    hello();
    item = select_sound("a.wav", 10);
    item->values["D_POSITION"] = 10;
    item->values["D_LENGTH"] = 4;
    item->values["D_FADEINLEN"] = 0.25;
    item->takes[0]->values["D_PLAYRATE"] = 2;
    item->takes[0]->values["D_STARTOFFS"] = 1;
    // The user's own render settings, which must come back unchanged.
    auto& numbers = hosted.host->project_numbers();
    numbers = {{"RENDER_SETTINGS", 0}, {"RENDER_BOUNDSFLAG", 1}, {"RENDER_STARTPOS", 3}, {"RENDER_ENDPOS", 7},
               {"RENDER_ADDTOPROJ", 1}, {"RENDER_TAILFLAG", 2}};
    hosted.host->project_texts() = {{"RENDER_FILE", "/home/me/renders"}, {"RENDER_PATTERN", "$project"},
                                    {"RENDER_FORMAT", "bDNwbQ=="}, {"RENDER_FORMAT2", "Z2dvFA=="}};
    // Copies taken before any action runs; expect_project_restored compares the host's live values
    // with them.
    saved_numbers = numbers;
    saved_texts = hosted.host->project_texts();
  }
  std::string base() const { return hosted.dir.path() + "/run/orvane/orvane-render"; }
  // Needs at least one finished render, since it looks at the newest undo step. It also checks
  // that no undo block was left open, which would swallow the user's next edits.
  void expect_project_restored() {
    EXPECT_EQ(hosted.host->project_numbers(), saved_numbers);
    EXPECT_EQ(hosted.host->project_texts(), saved_texts);
    EXPECT_DOUBLE_EQ(item->values["D_POSITION"], 10);
    EXPECT_DOUBLE_EQ(item->values["D_LENGTH"], 4);
    EXPECT_DOUBLE_EQ(item->values["D_FADEINLEN"], 0.25);
    EXPECT_DOUBLE_EQ(item->takes[0]->values["D_STARTOFFS"], 1);
    EXPECT_EQ(hosted.host->open_undo_blocks(), 0);
    // Guards the back() below, which is undefined on an empty list. A failed ASSERT here leaves
    // this helper only, and the calling test goes on.
    ASSERT_FALSE(hosted.host->undo_blocks().empty());
    EXPECT_EQ(hosted.host->undo_blocks().back().description, "Orvane: render for similar search (item restored)");
  }
  // The folder named in a "Render produced" message.
  static std::string folder_in(const std::string& message) {
    // Takes the second line of the message. A message without a line break comes back whole,
    // because npos + 1 wraps to 0.
    const size_t from = message.find('\n') + 1;
    return message.substr(from, message.find('\n', from) - from);
  }

  FakeItem* item = nullptr;
  std::map<std::string, double> saved_numbers;
  std::map<std::string, std::string> saved_texts;
};

TEST_F(Render, ATimeSelectionRendersThatPieceOfTheShortenedItemAndHandsItOver) {
  // The selection lies inside the item, so 11 to 12 s maps to 1 + 2 * 1 = 3 and 1 + 2 * 2 = 5 s of
  // the file.
  hosted.host->set_time_selection(11, 12);
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  const auto lines = calls_after(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "probe files " + hosted.dir.path() + "/a.wav");
  ASSERT_EQ(hosted.host->renders().size(), 1u);
  const RenderCall& seen = hosted.host->renders()[0];
  const std::string folder = seen.texts.at("RENDER_FILE");
  // The folder's name comes from the clock, so its parent is checked here and the full path is
  // taken from what the render was given.
  EXPECT_EQ(folder.rfind(base() + "/", 0), 0u) << folder;
  // The pattern given to REAPER has no extension, but the file handed over ends in ".wav". The two
  // flags pass the duty of deleting the file and its folder to the program.
  EXPECT_EQ(lines[1], "show similar " + folder + "/a [3.000-5.000 s].wav --delete-source --delete-source-dir");
  EXPECT_EQ(seen.texts, (std::map<std::string, std::string>{{"RENDER_FILE", folder},
                                                            {"RENDER_FORMAT", "ZXZhdxgA"},
                                                            {"RENDER_FORMAT2", ""},
                                                            {"RENDER_PATTERN", "a [3.000-5.000 s]"}}));
  // The start and end positions are still the user's 3 and 7: the render leaves them alone and
  // changes the other four numbers.
  EXPECT_EQ(seen.numbers, (std::map<std::string, double>{{"RENDER_ADDTOPROJ", 0}, {"RENDER_BOUNDSFLAG", 4},
                                                         {"RENDER_ENDPOS", 7}, {"RENDER_SETTINGS", 32},
                                                         {"RENDER_STARTPOS", 3}, {"RENDER_TAILFLAG", 0}}));
  // What was rendered: the item cut to 11..12 s, the same sound under it.
  EXPECT_EQ(read_text(received()), "position=11.000 length=1.000 offset=3.000\n");
  expect_project_restored();
  struct stat st {};
  ASSERT_EQ(::stat(base().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The base folder itself stays for the next render; only what was inside it is gone.
  EXPECT_TRUE(entries(base()).empty());
  EXPECT_TRUE(hosted.host->messages().empty());
}

TEST_F(Render, AFileTheProgramCannotReadIsRenderedWholeWithoutShortening) {
  // The whole file, played unchanged: only the probe's answer asks for a render.
  item->takes[0]->values["D_PLAYRATE"] = 1;
  // With rate 1, no offset, no fade and the item as long as the file, nothing about the take
  // itself calls for a render.
  item->takes[0]->values["D_STARTOFFS"] = 0;
  item->values["D_FADEINLEN"] = 0;
  item->values["D_LENGTH"] = 10;
  ::setenv("PROBE_EXIT", "4", 1);
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  const auto lines = calls_after(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("/a [0.000-10.000 s].wav --delete-source"), std::string::npos) << lines[1];
  // Position and length are the item's own, so it was not cut, yet the undo step is recorded all
  // the same.
  EXPECT_EQ(read_text(received()), "position=10.000 length=10.000 offset=0.000\n");
  EXPECT_EQ(hosted.host->undo_blocks().back().description, "Orvane: render for similar search (item restored)");
  EXPECT_EQ(hosted.host->project_numbers(), saved_numbers);
}

TEST_F(Render, WhatTheRenderLeftDecidesWhatHappens) {
  // The render's outcome is judged by the number of sound files alone: project copies and peaks
  // beside them are not counted, and they do not remain in the folder.
  struct Case {
    const char* name;
    int outputs;
    bool side_files;
    std::string message;  // empty: handed over
    // Files that must remain for the user to look at; when the list is empty the folder itself
    // must be gone too.
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"cancelled", 0, false, "Render produced 0 file(s) in", {}},
      {"cancelled with side files", 0, true, "Render produced 0 file(s) in", {}},
      {"project copy and peaks beside it", 1, true, "", {}},
      {"two files", 2, false, "Render produced 2 file(s) in",
       {"a [1.000-9.000 s]-2.wav", "a [1.000-9.000 s].wav"}},
  };
  for (const auto& c : cases) {
    hosted.host->config().render_outputs = c.outputs;
    hosted.host->config().render_side_files = c.side_files;
    // Messages and calls pile up over the passes, so each case is measured from the counts it
    // starts with.
    const size_t messages = hosted.host->messages().size();
    const size_t called = calls_after(0).size();
    // A file received in an earlier pass would otherwise satisfy the check of this one.
    fs::remove(received());
    EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
    if (c.message.empty()) {
      const auto lines = calls_after(called + 2);
      ASSERT_EQ(lines.size(), called + 2) << c.name;
      EXPECT_NE(lines.back().find(".wav --delete-source"), std::string::npos) << c.name;
      EXPECT_EQ(read_text(received()), "position=10.000 length=4.000 offset=1.000\n") << c.name;
      EXPECT_TRUE(entries(base()).empty()) << c.name;
      continue;
    }
    const auto shown = messages_after(messages + 1);
    ASSERT_EQ(shown.size(), messages + 1) << c.name;
    const std::string& text = shown.back();
    EXPECT_EQ(text.rfind(c.message + "\n" + base() + "/", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.rfind('\n')), "\nExpected exactly one. Check the project render format.") << text;
    const std::string folder = folder_in(text);
    EXPECT_EQ(entries(folder), c.left) << c.name;
    EXPECT_EQ(fs::exists(folder), !c.left.empty()) << c.name;
    EXPECT_EQ(calls_after(0).size(), called + 1) << c.name << ": only the probe";
    expect_project_restored();
    // Clears what this case left, so that the check for an empty base folder holds in whichever
    // order the cases stand.
    for (const auto& f : c.left) fs::remove(folder + "/" + f);
    fs::remove(folder);
  }
}

TEST_F(Render, ASelectionThatChangedDuringTheProbeRendersNothing) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  FakeItem* other = hosted.host->add_item(hosted.dir.write_sound("b.wav", 1));
  // "deleted" has to stay last: it erases the item, and each pass begins by writing through
  // `item`.
  const std::vector<Case> cases = {
      {"deselected", [&] { item->selected = false; }},
      {"another one too", [&] { other->selected = true; }},
      {"another one instead", [&] { item->selected = false, other->selected = true; }},
      {"deleted", [&] { hosted.host->tracks()[0]->items.erase(hosted.host->tracks()[0]->items.begin()); }},
  };
  // The probe does not answer until this file exists, which holds the action open between its
  // question and the answer while the selection is changed.
  const std::string gate = hosted.dir.path() + "/gate";
  ::setenv("PROBE_GATE", gate.c_str(), 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    item->selected = true;
    other->selected = false;
    fs::remove(gate);
    EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
    // The probe must have started before the change, or the action would simply begin with the new
    // selection.
    ASSERT_EQ(calls_after(i + 1).size(), i + 1) << cases[i].name;
    cases[i].change();
    // Creating the empty file lets the probe finish. The stream is a temporary, closed at once.
    std::ofstream{gate};
    EXPECT_EQ(messages_after(i + 1).back(),
              "The selection changed while asking Orvane. Run Find similar sounds again.")
        << cases[i].name;
  }
  EXPECT_TRUE(hosted.host->renders().empty());
  EXPECT_TRUE(entries(base()).empty());
}

TEST_F(Render, AFailedHandOverIsToldAndTheRenderRemoved) {
  ::setenv("SHOW_EXIT", "5", 1);
  ::setenv("SHOW_REPLY", R"({"error":{"code":"busy","message":"Orvane is busy.","hint":"Try again."}})", 1);
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  ASSERT_EQ(calls_after(2).size(), 2u);
  const std::string folder = hosted.host->renders().at(0).texts.at("RENDER_FILE");
  // The second call is logged before the program's failure has been dealt with, so the host is
  // kept turning until the folder goes.
  hosted.host->pump_until([&] { return !fs::exists(folder); });
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(messages_after(1), (std::vector<std::string>{"Orvane is busy.\nTry again."}));
  EXPECT_TRUE(entries(base()).empty());
}

TEST_F(Render, TheProgramsWarningsGoToTheConsole) {
  ::setenv("SHOW_REPLY", R"({"ok":true,"result":{"warnings":["short sound",{"skipped":2}]}})", 1);
  // A warning that is plain text is printed as it is, any other JSON value in its compact form.
  // They go to the console because the search itself succeeded and needs no dialog.
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  hosted.host->pump_until([&] { return !hosted.host->console().empty(); });
  ASSERT_EQ(hosted.host->console().size(), 1u);
  const std::string folder = hosted.host->renders().at(0).texts.at("RENDER_FILE");
  EXPECT_EQ(hosted.host->console()[0], "Orvane: find similar\n  render: " + folder +
                                           "/a [1.000-9.000 s].wav\n  short sound\n  {\"skipped\":2}\n");
  EXPECT_TRUE(hosted.host->messages().empty());
}

TEST_F(Render, ALinkPutInTheRenderFoldersPlaceIsNotListed) {
  const std::string target = hosted.dir.path() + "/target";
  // The real folder is moved aside and a link to it takes its name. Followed, the link would show
  // exactly one good file, so a listing by path alone would hand it over and delete it.
  hosted.host->during_render = [&](const std::string& folder) {
    fs::rename(folder, target);
    fs::create_directory_symlink(target, folder);
  };
  EXPECT_TRUE(run("ORVANE_FIND_SIMILAR"));
  const auto shown = messages_after(1);
  ASSERT_EQ(shown.size(), 1u);
  const std::string folder = hosted.host->renders().at(0).texts.at("RENDER_FILE");
  EXPECT_EQ(shown[0].rfind("Could not read the render folder:\n" + folder + " (", 0), 0u) << shown[0];
  // Nothing behind the link was deleted or handed on.
  EXPECT_EQ(entries(target), (std::vector<std::string>{"a [1.000-9.000 s].wav"}));
  EXPECT_EQ(calls_after(0).size(), 1u);
  expect_project_restored();
}

}  // namespace
}  // namespace orvane::reaper_testing
