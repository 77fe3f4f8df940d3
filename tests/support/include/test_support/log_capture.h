#pragma once
// Captures the log lines at or above a level while it lives, for tests that
// check what the program tells its log.
#include <memory>
#include <string>
#include <string_view>

#include "base/logging.h"

namespace orvane::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* level = "warn") : buffer_(std::make_shared<std::string>()) {
    logging::install_for_tests(*logging::LogFilter::parse(level), buffer_, {});
  }
  ~LogCapture() { logging::reset_for_tests(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::size_t count(std::string_view needle) const {
    std::size_t n = 0;
    for (auto pos = buffer_->find(needle); pos != std::string::npos;
         pos = buffer_->find(needle, pos + 1)) {
      ++n;
    }
    return n;
  }
  const std::string& text() const { return *buffer_; }

 private:
  std::shared_ptr<std::string> buffer_;
};

}  // namespace orvane::testing
