#pragma once
// The start-up's own dialogs in the window's language (`window_locale`):
// Japanese as written at the call, the other languages from the window's
// catalogue of native texts (frontend/i18n/translations-nativefailures.json,
// built into the program), by the same id. "{0}", "{1}"… are filled in order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::startup {

// A text of the catalogue as it travels to the face that words it: its id,
// its Japanese with "{0}"… and the values.
struct NativeText {
  std::string id;
  std::string japanese;
  std::vector<std::string> values;
};

std::string startup_text(std::string_view id, std::string_view japanese,
                         const std::vector<std::string>& values = {});
// The same in a given locale ("ja", "en", "zh-Hans", "zh-Hant").
std::string startup_text_in(std::string_view locale, std::string_view id, std::string_view japanese,
                            const std::vector<std::string>& values = {});
std::string startup_text_in(std::string_view locale, const NativeText& text);

// The dialogs' title, "Orvane を起動できません" in Japanese.
std::string startup_error_title();

// The dialog for a window whose page was lost again before it came back: the
// headline and what to do, in the locale.
std::pair<std::string, std::string> page_lost_texts_in(std::string_view locale);

}  // namespace orvane::startup
