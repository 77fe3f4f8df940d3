// The notices text, assembled at configure time (components list plus the
// licence texts) and linked in as read-only data.
#include "license_text.h"

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global orvane_license_text_begin\n"
        "orvane_license_text_begin:\n"
        ".incbin \"" ORVANE_LICENSE_TEXT "\"\n"
        ".global orvane_license_text_end\n"
        "orvane_license_text_end:\n"
        ".byte 0\n"
        ".previous\n");
extern "C" const char orvane_license_text_begin[];
extern "C" const char orvane_license_text_end[];

namespace orvane::commands::settings {

std::string_view license_text() {
  return std::string_view(orvane_license_text_begin,
                          static_cast<std::size_t>(orvane_license_text_end - orvane_license_text_begin));
}

}  // namespace orvane::commands::settings
