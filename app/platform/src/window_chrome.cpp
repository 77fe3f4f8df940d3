// Title-bar colour: GTK windows that draw their own title (a header bar) take
// a style provider; title bars drawn by the window manager cannot be coloured
// by the program.
#include "platform/window_chrome.h"

#include <cstdio>

#include "gtk_thread.h"

namespace orvane::platform {
namespace {

constexpr auto kDeadline = std::chrono::milliseconds(2000);
constexpr const char* kProviderKey = "orvane-title-bar-style";

std::string title_bar_css(std::uint32_t rgb) {
  unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  // Light text on dark bars and the reverse, by perceived brightness.
  bool dark = (r * 299 + g * 587 + b * 114) / 1000 < 128;
  char css[160];
  std::snprintf(css, sizeof css,
                "headerbar, .titlebar { background: #%02X%02X%02X; color: %s; }", r, g, b,
                dark ? "#FFFFFF" : "#000000");
  return css;
}

TitleBarPaint paint_on_window_thread(const std::string& label, std::uint32_t rgb) {
  GtkWindow* window = detail::find_program_window(label);
  if (!window) return TitleBarPaint::NoWindow;
  GtkWidget* bar = gtk_window_get_titlebar(window);
  if (!bar) return TitleBarPaint::DrawnByWindowManager;
  GtkStyleContext* style = gtk_widget_get_style_context(bar);
  if (auto* old = static_cast<GtkStyleProvider*>(g_object_get_data(G_OBJECT(bar), kProviderKey)))
    gtk_style_context_remove_provider(style, old);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, title_bar_css(rgb).c_str(), -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_set_data_full(G_OBJECT(bar), kProviderKey, provider, g_object_unref);
  return TitleBarPaint::Painted;
}

}  // namespace

TitleBarPaint paint_title_bar(std::string_view label, std::uint32_t rgb) {
  std::string l(label);
  auto painted = detail::on_gtk_thread<TitleBarPaint>(
      [l, rgb] { return paint_on_window_thread(l, rgb); }, kDeadline);
  return painted.value_or(TitleBarPaint::NoWindow);
}

}  // namespace orvane::platform
