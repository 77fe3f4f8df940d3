#include "page_painting.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/logging.h"

namespace orvane::shell {
namespace {

constexpr std::string_view kLog = "orvane::shell";
constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool set_on(const char* value) { return value && *value && std::string_view(value) != "0"; }

bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

bool paints_on_processor(const PaintingFacts& facts) {
  if (facts.user_choice) return false;  // WebKit reads the user's own value
  return !facts.gpu_device || set_on(facts.gl_software);
}

void choose_page_painting() {
  PaintingFacts facts;
  facts.gpu_device = has_render_node();
  facts.user_choice = std::getenv(kCpuRendering);
  facts.gl_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (!paints_on_processor(facts)) return;
  ::setenv(kCpuRendering, "1", 0);
  logging::info(kLog, "no GPU for the window: its pages paint on the processor");
}

}  // namespace orvane::shell
