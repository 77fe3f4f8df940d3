#pragma once
// Log filters: "warn,orvane::mcp::transport=info". A bare level applies to every
// target no directive names; target=level applies to targets starting with that
// text (a plain prefix). The longest matching target decides.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvane::logging {

// Ordered from most to least severe; Off lets nothing through.
enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

class LogFilter {
 public:
  // The reason is a short English text for the "[logging]" message.
  static Result<LogFilter, std::string> parse(std::string_view text);

  bool passes(Level level, std::string_view target) const;
  // The most verbose level any directive allows, for a quick first check.
  Level most_verbose() const { return most_verbose_; }

 private:
  struct Directive {
    std::string target;
    Level level;
  };
  Level default_level_ = Level::Error;
  std::vector<Directive> directives_;
  Level most_verbose_ = Level::Error;
};

}  // namespace orvane::logging
