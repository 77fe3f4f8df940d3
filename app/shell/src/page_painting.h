#pragma once
// How the window's pages are painted: with the GPU through OpenGL (WebKit's
// own default) or on the processor.
#include <string_view>

namespace orvane::shell {

struct PaintingFacts {
  // A GPU render node is present (/dev/dri/renderD*).
  bool gpu_device = false;
  // WEBKIT_SKIA_ENABLE_CPU_RENDERING as the user set it, or null.
  const char* user_choice = nullptr;
  // LIBGL_ALWAYS_SOFTWARE, or null.
  const char* gl_software = nullptr;
};

// True when the pages are to paint on the processor: OpenGL there would be
// Mesa's software rasteriser, which paints the page far slower than WebKit
// does on the processor. A choice the user made stands.
bool paints_on_processor(const PaintingFacts& facts);

// True when the pages composite through Mesa's software OpenGL, whoever chose
// how they paint: its rasteriser now and then crashes the page's process as an
// animated layer goes, a sliding notice's among them.
bool composites_in_software(const PaintingFacts& facts);

// The facts of this machine, read once at start: before the program sets any
// variable of its own.
PaintingFacts read_painting_facts();

// When the pages are to paint on the processor, says so to WebKit through its
// environment variable. Call before any thread but the main one exists and
// before the first web view.
void choose_page_painting(const PaintingFacts& facts);

// Where the pages composite in software, asks them for reduced motion (GTK's
// animations off, which WebKit passes on as prefers-reduced-motion), so that
// animations that can rest do. Call after GTK is initialised.
void reduce_motion_without_gpu(const PaintingFacts& facts);

}  // namespace orvane::shell
