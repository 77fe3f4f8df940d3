/*
 * Opens FFmpeg's shared libraries at run time and fills the table of function pointers that
 * decoding goes through. The first load_ffmpeg call that gets past the test switch runs load() and
 * keeps its outcome, good or bad, until the process ends. The queries in the outer namespace
 * report that outcome as text or as a flag, so a library installed after a failed load goes
 * unnoticed until a restart.
 */
#include "decode/ffmpeg_library.h"

#include <dlfcn.h>

#include <mutex>

#include "audio_core/audio_file_info.h"
#include "audio_core/decoder_library.h"

namespace orvane::audio_core {
std::atomic<bool> g_decoder_library_hidden_for_tests{false};

namespace {
// Set once the first load has found the library missing.
std::atomic<bool> g_found_missing{false};
}  // namespace

std::optional<std::string> decoder_library_missing() {
  std::string why;
  if (decode::load_ffmpeg(&why)) return std::nullopt;
  return why;
}

// Reads the flags without loading anything, so false may just mean that no load has been tried
// yet.
bool decoder_library_found_missing() {
  return g_decoder_library_hidden_for_tests.load(std::memory_order_relaxed) ||
         g_found_missing.load(std::memory_order_relaxed);
}

bool needs_decoder_library(std::string_view format_type) {
  const FormatKind kind = format_kind_from_ext(format_type);
  return kind != FormatKind::Wav && kind != FormatKind::Aiff;
}
}  // namespace orvane::audio_core

namespace orvane::audio_core::decode {
namespace {

// The major is expanded before it is stringified: avutil with major 59 gives "libavutil.so.59".
#define ORVANE_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
constexpr const char* soname_avutil = ORVANE_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
constexpr const char* soname_avcodec = ORVANE_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
constexpr const char* soname_avformat = ORVANE_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
#undef ORVANE_SONAME

struct Loaded {
  FfmpegLibrary functions;
  std::string error;  // empty when loaded
};

Loaded load() {
  Loaded out;
  // Kept for the life of the process: decoders may run until it ends.
  void* avutil = ::dlopen(soname_avutil, RTLD_NOW | RTLD_LOCAL);
  // Each open depends on the one before, so dlerror() below describes the first failure.
  void* avcodec = avutil ? ::dlopen(soname_avcodec, RTLD_NOW | RTLD_LOCAL) : nullptr;
  void* avformat = avcodec ? ::dlopen(soname_avformat, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!avformat) {
    const char* why = ::dlerror();
    out.error = std::string("FFmpeg could not be loaded: ") + (why ? why : "unknown error");
    return out;
  }
// Returns from load() at the first absent symbol; the non-empty error keeps load_ffmpeg from
// handing out the half-filled table.
#define ORVANE_FFMPEG_RESOLVE(library, name)                                              \
  out.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));      \
  if (!out.functions.name) {                                                               \
    out.error = "FFmpeg could not be loaded: " #name " is missing from " + std::string(soname_##library); \
    return out;                                                                            \
  }
  ORVANE_FFMPEG_FUNCTIONS(ORVANE_FFMPEG_RESOLVE)
#undef ORVANE_FFMPEG_RESOLVE
  return out;
}

}  // namespace

const FfmpegLibrary* load_ffmpeg(std::string* error) {
  // Tested ahead of the static, so a hidden call neither triggers nor alters the one real load.
  if (g_decoder_library_hidden_for_tests.load(std::memory_order_relaxed)) {
    if (error) *error = std::string("FFmpeg could not be loaded: ") + soname_avutil + ": hidden by the test";
    return nullptr;
  }
  // Concurrent first callers wait here until the initialiser finishes.
  static const Loaded loaded = [] {
    Loaded out = load();
    if (!out.error.empty()) g_found_missing.store(true, std::memory_order_relaxed);
    return out;
  }();
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.functions;
}

}  // namespace orvane::audio_core::decode
