// The GTK layers on a display (a private Xvfb in CI-like runs): the chooser's
// filter, the real chooser answered like a user would, and title bars.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/file_picker.h"
#include "platform/window_chrome.h"
#include "test_support/temp_dir.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// The static is set on the first call and kept, so GTK is initialised at most once, on the thread
// that asks first. Without DISPLAY the && stops before gtk_init_check is tried.
bool have_display() {
  static const bool ok = std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  return ok;
}

// On the run's own virtual display (or in CI with a display named), one that
// cannot be opened is a failure, not a skip.
bool display_must_open() {
  const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
  const char* ci = std::getenv("CI");
  return (flag && std::string_view(flag) == "1") || (ci && std::string_view(ci) == "true" && std::getenv("DISPLAY"));
}

// A macro rather than a function, because FAIL and GTEST_SKIP work by returning from the function
// they stand in: here that must be the test body itself. FAIL returns first, so the skip is
// reached only when a missing display is allowed.
#define REQUIRE_DISPLAY()                                                  \
  if (!have_display()) {                                                   \
    if (display_must_open()) FAIL() << "the display cannot be opened";    \
    GTEST_SKIP() << "no display";                                          \
  }

TEST(GtkDesktop, ChooserFilterShowsExtensionsInAnyCase) {
  REQUIRE_DISPLAY();
  GtkFileFilter* filter = gtk_file_filter_new();
  // A new filter carries a floating reference. Sinking it makes the test the owner, which the
  // unref at the end relies on.
  g_object_ref_sink(filter);
  // GTK matches these patterns case-sensitively here and against the whole name, so the glob
  // itself must accept both cases, and "sound.wav.bak" fails although it contains ".wav".
  for (const char* ext : {"wav", "aiff"}) gtk_file_filter_add_pattern(filter, any_case_glob(ext).c_str());
  struct Case {
    const char* name;
    bool shown;
  };
  const Case cases[] = {{"SOUND.WAV", true}, {"sound.wav", true}, {"Take 1.AiFf", true},
                        {"notes.txt", false}, {"sound.wav.bak", false}};
  for (const auto& c : cases) {
    GtkFileFilterInfo info{};
    // This flag tells GTK which fields are filled in. Pattern rules need the display name and are
    // passed over without it.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = c.name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, c.shown) << c.name;
  }
  g_object_unref(filter);
}

// Runs the window thread's loop until `done` holds or the deadline passes.
template <typename F>
bool spin_until(F done, std::chrono::seconds deadline = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // FALSE keeps the iteration from blocking when no event is waiting; otherwise a quiet loop
    // would never get back to the deadline check.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

GtkFileChooserDialog* open_chooser_dialog() {
  GtkFileChooserDialog* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* it = all; it; it = it->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
      found = GTK_FILE_CHOOSER_DIALOG(it->data);
  }
  // Only the list is the caller's to free; the windows in it still belong to GTK.
  g_list_free(all);
  return found;
}

TEST(GtkDesktop, ChooserAnswersWithTheChoiceOrNothing) {
  REQUIRE_DISPLAY();
  orvane::testing::TempDir tmp;
  orvane::testing::write_text(tmp / "SOUND.WAV", "x");
  auto picker = make_gtk_file_picker();
  PickRequest request;
  request.kind = PickKind::OneFile;
  request.title = "開くファイル";
  request.filter_name = "音声ファイル";
  request.extensions = {"wav"};
  request.initial_dir = tmp.path();

  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "chosen" : "cancelled");
    // The request waits on a second thread, which leaves this one free to run the GTK loop and
    // play the user.
    auto answer = std::async(std::launch::async, [&] { return picker->pick(request); });
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(spin_until([&] { return (dialog = open_chooser_dialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "開くファイル");
    if (accept) {
      ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), (tmp / "SOUND.WAV").c_str()));
      // The chooser loads the folder while the loop runs, so the selection can read as null at
      // first. Answering before it has settled could accept without a file.
      spin_until([&] {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        bool ok = chosen != nullptr;
        g_free(chosen);
        return ok;
      });
    }
    gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    // The loop must keep turning until the answer is ready, so the future is polled with a zero
    // wait instead of blocking in get().
    ASSERT_TRUE(spin_until([&] {
      return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    auto picked = answer.get();
    if (accept) {
      ASSERT_TRUE(picked);
      EXPECT_EQ(*picked, std::vector<fs::path>{tmp / "SOUND.WAV"});
    } else {
      EXPECT_EQ(picked, std::nullopt);
    }
  }
}

TEST(GtkDesktop, TitleBarsAreColouredOnlyWhereTheWindowDrawsThem) {
  REQUIRE_DISPLAY();
  EXPECT_EQ(paint_title_bar("main", 0x1A2B3C), TitleBarPaint::NoWindow);

  GtkWidget* framed = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(framed, "main");
  // -1 stands for "no answer yet", which works as long as no TitleBarPaint value is negative.
  std::atomic<int> answered{-1};
  auto paint = [&](const char* label) {
    // Reset before the worker starts, or a second call would take the previous call's answer for
    // its own.
    answered = -1;
    std::thread worker([&, label] { answered = static_cast<int>(paint_title_bar(label, 0x1A2B3C)); });
    EXPECT_TRUE(spin_until([&] { return answered.load() >= 0; }));
    worker.join();
    return static_cast<TitleBarPaint>(answered.load());
  };
  EXPECT_EQ(paint("main"), TitleBarPaint::DrawnByWindowManager);

  GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(own, "help");
  GtkWidget* bar = gtk_header_bar_new();
  // The header bar set here is the one difference from the "main" window that turns the answer
  // into Painted.
  gtk_window_set_titlebar(GTK_WINDOW(own), bar);
  EXPECT_EQ(paint("help"), TitleBarPaint::Painted);
  EXPECT_EQ(paint("help"), TitleBarPaint::Painted) << "a second colour replaces the first";
  EXPECT_NE(g_object_get_data(G_OBJECT(bar), "orvane-title-bar-style"), nullptr);
  // GTK itself holds toplevel windows, so they stay listed until they are destroyed explicitly.
  gtk_widget_destroy(framed);
  gtk_widget_destroy(own);
}

}  // namespace
}  // namespace orvane::platform
