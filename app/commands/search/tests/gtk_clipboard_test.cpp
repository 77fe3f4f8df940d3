// The GTK clipboard reader, when a display is there (a private Xvfb in CI-like runs).
#include "commands_search/gtk_clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace orvane::commands::search {
namespace {

// Only on the private display the test run starts for these cases: on a
// user's display they would overwrite the real clipboard. There a display
// that cannot be opened is a failure, not a skip.
bool on_private_display() {
  // Only the exact value "1" counts; unset or anything else makes the tests skip.
  const char* flag = std::getenv("ORVANE_PRIVATE_DISPLAY");
  return flag && std::string_view(flag) == "1";
}

bool have_display() {
  // The static makes GTK start at most once per process, on first use. DISPLAY is looked at first,
  // so without it GTK is not touched.
  static const bool ok = std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  return ok;
}

// Puts a raw URI list on the clipboard without the writer under test, so the reader is checked by
// itself.
void offer_uris(const char* uri_list) {
  // Static because GTK asks for the bytes later, through the callback, when this function has
  // already returned. A second call replaces the text that the callback serves.
  static std::string data;
  data = uri_list;
  static const GtkTargetEntry target = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &target, 1,
      [](GtkClipboard*, GtkSelectionData* selection, guint, gpointer) {
        // The 8 is the format: the data is a row of 8-bit units.
        gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/uri-list"), 8,
                               reinterpret_cast<const guchar*>(data.data()),
                               static_cast<gint>(data.size()));
      },
      nullptr, nullptr);
}

TEST(GtkClipboard, ReadsTheFileListOrNothing) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  ASSERT_TRUE(have_display()) << "the private display cannot be opened";
  auto reader = make_gtk_clipboard_reader();
  // The URI list ends each line with CRLF and escapes the space as %20; the reader must give back
  // plain paths, "/tmp/a b.wav" for the first.
  offer_uris("file:///tmp/a%20b.wav\r\nfile:///tmp/c.wav\r\n");
  auto paths = reader->read_file_list();
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(*paths, (std::vector<std::string>{"/tmp/a b.wav", "/tmp/c.wav"}));

  // Text without a file list is an empty result, not an error. The -1 lets GTK measure the string
  // itself.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "just text", -1);
  auto none = reader->read_file_list();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(GtkClipboard, ReadFromAnotherThreadRunsOnTheMainLoop) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  ASSERT_TRUE(have_display()) << "the private display cannot be opened";
  auto reader = make_gtk_clipboard_reader();
  offer_uris("file:///tmp/x.wav\r\n");
  Result<std::vector<std::string>, std::string> got = std::vector<std::string>{};
  // Atomic because the main thread polls it while the worker sets it. It is set after `got` is
  // written, so the loop below ends only when the result is there.
  std::atomic<bool> finished{false};
  // The read is carried out on the main loop, so this thread has to keep turning the loop while
  // the worker waits. Joining at once would block both threads for good.
  std::thread worker([&] {
    got = reader->read_file_list();
    finished = true;
  });
  while (!finished) g_main_context_iteration(nullptr, FALSE);
  worker.join();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<std::string>{"/tmp/x.wav"}));
}

// Returns what another program would get when it asks for this target.
std::string clipboard_bytes(const char* target) {
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern(target, FALSE));
  // GTK gives null when the target is not offered; the marker keeps that apart from an empty text.
  if (data == nullptr) return "<none>";
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  // GTK reports a negative length on failure, which would turn into a huge size; it is held at 0.
  std::string out(reinterpret_cast<const char*>(bytes),
                  static_cast<std::size_t>(std::max(length, 0)));
  // The selection data belongs to the caller, so it is freed once the bytes are copied.
  gtk_selection_data_free(data);
  return out;
}

TEST(GtkClipboard, CopiedFilesReadBackAsTheFileList) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  ASSERT_TRUE(have_display()) << "the private display cannot be opened";
  auto writer = make_gtk_clipboard_writer();
  auto reader = make_gtk_clipboard_reader();
  // Replaces whatever an earlier test left, so that has_file_list() starts from false.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "just text", -1);
  EXPECT_FALSE(writer->has_file_list());

  // Names that break a careless encoder: '#' and '%' have a meaning in URIs, 雨 is three bytes in
  // UTF-8, and a backslash is an ordinary character in a file name here.
  const std::vector<std::string> paths = {"/tmp/Rain #1 50%.wav", "/tmp/雨.wav", "/tmp/a\\b.wav"};
  ASSERT_TRUE(writer->put_file_list(paths));
  EXPECT_TRUE(writer->has_file_list());
  auto back = reader->read_file_list();
  ASSERT_TRUE(back) << back.error();
  // The first path travels as Rain%20%231%2050%25.wav, so equality shows that each escape is
  // undone exactly once.
  EXPECT_EQ(*back, paths);
  // What file managers paste and what a text field receives.
  EXPECT_EQ(clipboard_bytes("x-special/gnome-copied-files"),
            "copy\nfile:///tmp/Rain%20%231%2050%25.wav\nfile:///tmp/%E9%9B%A8.wav\n"
            "file:///tmp/a%5Cb.wav");
  // Plain text gets the paths unescaped, one per line, with no line break after the last.
  EXPECT_EQ(clipboard_bytes("text/plain"), paths[0] + "\n" + paths[1] + "\n" + paths[2]);

  // A second copy replaces the first; the first offer is freed by GTK.
  ASSERT_TRUE(writer->put_file_list({"/tmp/only.wav"}));
  auto again = reader->read_file_list();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, (std::vector<std::string>{"/tmp/only.wav"}));
}

TEST(GtkClipboard, CopyFromAnotherThreadRunsOnTheMainLoop) {
  if (!on_private_display()) GTEST_SKIP() << "runs on a private display only";
  ASSERT_TRUE(have_display()) << "the private display cannot be opened";
  auto writer = make_gtk_clipboard_writer();
  Result<void, std::string> put;
  // Starts as false, so a true below can only come from the worker's own question to the
  // clipboard.
  bool has = false;
  std::atomic<bool> finished{false};
  // Both writer calls are made off the main thread, and the loop below must keep turning until the
  // second has returned too.
  std::thread worker([&] {
    put = writer->put_file_list({"/tmp/from-worker.wav"});
    has = writer->has_file_list();
    finished = true;
  });
  while (!finished) g_main_context_iteration(nullptr, FALSE);
  // `put` and `has` are plain variables, read only after the worker has ended.
  worker.join();
  ASSERT_TRUE(put) << put.error();
  EXPECT_TRUE(has);
  // Read back on the main thread, which shows that the worker's copy reached the clipboard itself.
  auto back = make_gtk_clipboard_reader()->read_file_list();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<std::string>{"/tmp/from-worker.wav"}));
}

}  // namespace
}  // namespace orvane::commands::search
