// The desktop's colour scheme: the settings portal, then GTK's own setting.
#include "platform/desktop_theme.h"

#include "gtk_thread.h"
#include "session_bus.h"

namespace orvane::platform {
namespace {

// Decides between dark and light from two sources asked in order: the desktop portal over the
// session bus, then GTK's own setting on the GTK thread. The two readers return an empty optional
// when their source gives no usable answer, and color_scheme_from turns whatever was found into a
// scheme without any input or output of its own. system_color_scheme ties them together and asks
// GTK only when the portal has not settled the matter.
constexpr std::uint32_t kPortalDark = 1;
constexpr std::uint32_t kPortalLight = 2;
constexpr auto kGtkDeadline = std::chrono::milliseconds(2000);

}  // namespace

ColorScheme color_scheme_from(std::optional<std::uint32_t> portal_color_scheme,
                              std::optional<bool> gtk_prefer_dark) {
  // An empty optional compares unequal to any number, so a missing portal answer falls through
  // like an unknown value does. With 0 from the portal and `true` from GTK the result is Dark by
  // way of the third test; with neither source it is Dark as well.
  if (portal_color_scheme == kPortalDark) return ColorScheme::Dark;
  if (portal_color_scheme == kPortalLight) return ColorScheme::Light;
  if (gtk_prefer_dark) return *gtk_prefer_dark ? ColorScheme::Dark : ColorScheme::Light;
  return ColorScheme::Dark;
}

std::optional<std::uint32_t> read_portal_color_scheme() {
  std::string error;
  auto bus = detail::open_session_bus(error);
  if (!bus) return std::nullopt;
  GVariant* reply = detail::call_bus(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      error, detail::kSettingsReadTimeoutMs);
  if (!reply) return std::nullopt;
  // Read wraps the value in one variant more than ReadOne; unwrap all of them.
  GVariant* value = nullptr;
  // "v" hands out a reference of its own to the inner value, which is why the reply can be
  // released straight away.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // Each turn takes a new reference to the inner value before dropping the outer one. A doubly
  // wrapped 1 goes round once here, a singly wrapped one not at all.
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<std::uint32_t> scheme;
  // g_variant_get_uint32 may be called on that type alone; a value of another type leaves `scheme`
  // empty.
  if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  if (value) g_variant_unref(value);
  return scheme;
}

std::optional<bool> read_gtk_prefer_dark() {
  auto read = detail::on_gtk_thread<std::optional<bool>>(
      []() -> std::optional<bool> {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return std::nullopt;
        gboolean dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark != FALSE;
      },
      kGtkDeadline);
  // Two layers of optional become one: the outer is empty when the step gave no answer in time or
  // no display is open, the inner when GTK has no settings object.
  return read ? *read : std::nullopt;
}

ColorScheme system_color_scheme() {
  auto portal = read_portal_color_scheme();
  // The GTK question can wait up to kGtkDeadline, so it is skipped once the portal has named a
  // scheme.
  if (portal == kPortalDark || portal == kPortalLight) return color_scheme_from(portal, std::nullopt);
  return color_scheme_from(portal, read_gtk_prefer_dark());
}

}  // namespace orvane::platform
