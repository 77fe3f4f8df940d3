/*
 * Gathers the GPU device and two environment variables into one set of facts, from which two
 * decisions follow: painting on the processor and turning GTK's animations off. The user's own
 * rendering value stops the first decision but not the second.
 */
#include "page_painting.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/logging.h"

namespace orvane::shell {
namespace {

constexpr std::string_view kLog = "orvane::shell";
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Unset, empty and "0" are off; other text, even "false", is on.
bool set_on(const char* value) { return value && *value && std::string_view(value) != "0"; }

bool has_render_node() {
  std::error_code ec;
  // A missing or unreadable /dev/dri sets ec, which ends the loop and gives false.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

PaintingFacts read_painting_facts() {
  PaintingFacts facts;
  facts.gpu_device = has_render_node();
  facts.user_choice = std::getenv(kCpuRendering);
  facts.gl_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  return facts;
}

bool composites_in_software(const PaintingFacts& facts) {
  return !facts.gpu_device || set_on(facts.gl_software);
}

bool paints_on_processor(const PaintingFacts& facts) {
  // Even "0" or an empty value counts as a choice, since the test is for null alone.
  if (facts.user_choice) return false;  // WebKit reads the user's own value
  return composites_in_software(facts);
}

void choose_page_painting(const PaintingFacts& facts) {
  if (!paints_on_processor(facts)) return;
  ::setenv(kCpuRendering, "1", 0);
  logging::info(kLog, "no GPU for the window: its pages paint on the processor");
}

void reduce_motion_without_gpu(const PaintingFacts& facts) {
  if (!composites_in_software(facts)) return;
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
}

}  // namespace orvane::shell
