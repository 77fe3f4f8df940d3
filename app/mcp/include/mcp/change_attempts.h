#pragma once
// A gate that runs a changing tool's call again when it answered busy on a
// library catalogue another program holds, after waiting for that catalogue
// with the gate let go (the program's write gate is one).
#include <functional>

namespace orvane::mcp {

class ChangeAttempts {
 public:
  virtual ~ChangeAttempts() = default;
  // `call` takes the gate itself and returns its error's code, 0 when it
  // succeeded; the last call's answer stands.
  virtual void run_change(const std::function<int()>& call) = 0;
};

}  // namespace orvane::mcp
