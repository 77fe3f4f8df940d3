#pragma once
// Running one model file: named input tensors in, named float outputs out.
// The program sees only this interface; the ONNX Runtime behind it runs on
// the CPU, one session per thread of use.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace orvane::infra::models {

struct InputTensor {
  std::string name;
  std::vector<std::int64_t> shape;
  std::variant<std::vector<float>, std::vector<std::int64_t>> values;
};

struct OutputTensor {
  std::vector<std::int64_t> shape;
  std::vector<float> values;  // every element, flat
};

class InferenceSession {
 public:
  virtual ~InferenceSession() = default;
  // Runs the model; the outputs in the order of `output_names`. Errors are
  // the runtime's text. Not for two threads at once.
  virtual Result<std::vector<OutputTensor>, std::string> run(
      std::span<const InputTensor> inputs, std::span<const std::string> output_names) = 0;
};

struct SessionSettings {
  int intra_op_threads = 1;
  // No CPU memory arena and no memory-pattern planning: for sessions that run
  // rarely on inputs of changing length, where both only keep memory.
  bool lean_memory = false;
};

// A CPU session of the model file with every graph optimisation and
// `intra_op_threads` threads inside an operator. Errors: the runtime's text.
// Blocks on disk; any thread.
Result<std::unique_ptr<InferenceSession>, std::string> open_inference_session(
    const std::filesystem::path& model, const SessionSettings& settings);
Result<std::unique_ptr<InferenceSession>, std::string> open_inference_session(
    const std::filesystem::path& model, int intra_op_threads);

}  // namespace orvane::infra::models
