#pragma once
// An output that keeps what is written, or fails every write.
#include <string>

#include "cli/output.h"

namespace orvane::cli::testing {

class BufferOutput final : public ByteOutput {
 public:
  Result<void, std::string> write(std::string_view bytes) override {
    if (fail) return unexpected(std::string("Broken pipe"));
    text.append(bytes);
    return {};
  }
  Result<void, std::string> flush() override { return {}; }
  void force_raw() override { raw = true; }
  std::string text;
  bool raw = false;
  bool fail = false;
};

}  // namespace orvane::cli::testing
