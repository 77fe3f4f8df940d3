#pragma once
// The C library's words for an errno value in the C locale: the same text
// whatever language the user's locale speaks, so an error text that carries
// it means one thing to every reader of it (and to a check of it).
#include <string>

namespace orvane {

std::string system_error_text(int error_number);

}  // namespace orvane
