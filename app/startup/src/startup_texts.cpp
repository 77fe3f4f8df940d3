/*
 * Chooses a native text for a locale from a JSON catalogue embedded in the binary, then fills
 * numbered marks in it with the caller's values. Callers pass the Japanese text along with the id,
 * and it serves both as the Japanese version and as the fallback for a missing or malformed row.
 * The look-up itself is done in one overload of startup_text_in, which the other functions end up
 * calling. Those without a locale parameter ask window_locale() on each call.
 */
#include "startup/startup_texts.h"

#include <nlohmann/json.hpp>

#include "platform/startup_error.h"
#include "startup/ui_locale.h"

// The window's catalogue of native texts: id -> [en, zh-Hans, zh-Hant].
__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global orvane_native_texts_begin\n"
        "orvane_native_texts_begin:\n"
        ".incbin \"" ORVANE_NATIVE_TEXTS "\"\n"
        ".global orvane_native_texts_end\n"
        "orvane_native_texts_end:\n"
        ".byte 0\n"
        ".previous\n");
// Declared as arrays so that the names stand for the addresses of the assembler labels, and with C
// linkage so that they match those labels unmangled. The end label lies before the extra zero
// byte, so that byte is not parsed.
extern "C" const char orvane_native_texts_begin[];
extern "C" const char orvane_native_texts_end[];

namespace orvane::startup {
namespace {

// Parsed once, on first use. Exceptions are switched off in the parse, so broken JSON yields a
// value that is not an object and is replaced by an empty one; look-ups then find no row and give
// the Japanese text.
const nlohmann::json& catalogue() {
  static const nlohmann::json parsed = [] {
    auto j = nlohmann::json::parse(orvane_native_texts_begin, orvane_native_texts_end, nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
  }();
  return parsed;
}

// "{0} / {1}" with the values "3" and "8" becomes "3 / 8". The search resumes behind the inserted
// value, so a value that contains its own mark does not loop forever. A mark without a value stays
// as written.
std::string filled(std::string text, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string mark = "{" + std::to_string(i) + "}";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + values[i].size()))
      text.replace(at, mark.size(), values[i]);
  }
  return text;
}

}  // namespace

std::string startup_text_in(std::string_view locale, std::string_view id, std::string_view japanese,
                            const std::vector<std::string>& values) {
  // "ja" and unknown locales both get -1, which skips the catalogue and keeps the Japanese text.
  const int column = locale == "en" ? 0 : locale == "zh-Hans" ? 1 : locale == "zh-Hant" ? 2 : -1;
  std::string chosen(japanese);
  if (column >= 0) {
    const auto& all = catalogue();
    // The row must have exactly three entries, which also keeps the column index in range. A cell
    // that is not a string falls back for its own locale only.
    if (auto row = all.find(std::string(id));
        row != all.end() && row->is_array() && row->size() == 3 && (*row)[column].is_string())
      chosen = (*row)[column].get<std::string>();
  }
  return filled(std::move(chosen), values);
}

std::string startup_text_in(std::string_view locale, const NativeText& text) {
  return startup_text_in(locale, text.id, text.japanese, text.values);
}

std::string startup_text(std::string_view id, std::string_view japanese, const std::vector<std::string>& values) {
  return startup_text_in(window_locale(), id, japanese, values);
}

std::pair<std::string, std::string> page_lost_texts_in(std::string_view locale) {
  return {startup_text_in(locale, "native.window.page-lost", "ウィンドウが応答しなくなり、復元できませんでした。"),
          startup_text_in(locale, "native.window.page-lost-advice",
                          "Orvane を終了して起動し直してください (ライブラリと設定はそのまま残ります)。")};
}

std::string startup_error_title() {
  return startup_text("native.startup.cannot-start", platform::kStartupErrorTitle);
}

}  // namespace orvane::startup
