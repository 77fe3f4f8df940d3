// A drop target for the drag tests: a window at the position given (x y) that
// accepts "text/uri-list" and prints each URI it receives on a line, then
// "END". "READY" once the window is on screen; "MOTION" for each drag position
// it answers, so a test releases only once the source has heard the answer.
// It ends when its input closes.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

void on_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                 guint, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** u = uris; u && *u; ++u) std::printf("%s\n", *u);
  g_strfreev(uris);
  std::printf("END\n");
  std::fflush(stdout);
}

gboolean on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer) {
  std::printf("MOTION\n");
  std::fflush(stdout);
  return FALSE;  // the default handling answers the source
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("READY\n");
  std::fflush(stdout);
  return FALSE;
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();  // the test went away
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkTargetEntry uri{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
  g_signal_connect(window, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
