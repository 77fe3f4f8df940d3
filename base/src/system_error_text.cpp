#include "base/system_error_text.h"

#include <clocale>
#include <cstring>

#include <locale.h>

namespace orvane {

std::string system_error_text(int error_number) {
  // Made once and kept: the C locale is always there, and freeing it at exit
  // would race a thread still forming an error text.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c_locale == static_cast<locale_t>(0)) return "errno " + std::to_string(error_number);
  return ::strerror_l(error_number, c_locale);
}

}  // namespace orvane
