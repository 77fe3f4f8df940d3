// InferenceSession over ONNX Runtime's C API (CPU provider only).
#include <onnxruntime_c_api.h>

#include <mutex>

#include "infra_models/inference_session.h"

namespace orvane::infra::models {
namespace {

const OrtApi& api() {
  // The function table is fetched once, for the API version of the header this was built with.
  static const OrtApi* const instance = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return *instance;
}

// Takes an error status over: its message, and the status released.
std::string take_message(OrtStatus* status) {
  // The text belongs to the status, so it is copied into a string before the status is released.
  std::string message = api().GetErrorMessage(status);
  api().ReleaseStatus(status);
  return message;
}

// One environment for the process: created on first use, never released
// (sessions may outlive any owner we could give it).
Result<OrtEnv*, std::string> environment() {
  static std::mutex mutex;
  static OrtEnv* env = nullptr;
  // Held over both the test and the creation, so two threads opening their first session cannot
  // create two environments.
  std::lock_guard lock(mutex);
  if (env == nullptr) {
    if (OrtStatus* s = api().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "orvane", &env))
      return unexpected(take_message(s));
  }
  return env;
}

// Releases a runtime handle at scope end, and skips null so that a handle never filled in costs
// nothing. Copying one would release the handle twice, which is why the vectors below hold them
// through unique_ptr.
template <typename T, void (*Release)(T*)>
struct Owned {
  T* p = nullptr;
  ~Owned() {
    if (p != nullptr) Release(p);
  }
};
// The API's own functions are reached through a table at run time and cannot be template
// arguments; these plain functions can.
void release_options(OrtSessionOptions* p) { api().ReleaseSessionOptions(p); }
void release_value(OrtValue* p) { api().ReleaseValue(p); }
void release_info(OrtMemoryInfo* p) { api().ReleaseMemoryInfo(p); }
void release_shape(OrtTensorTypeAndShapeInfo* p) { api().ReleaseTensorTypeAndShapeInfo(p); }

// Owns the session handle it is given and releases it when destroyed.
class RuntimeSession final : public InferenceSession {
 public:
  explicit RuntimeSession(::OrtSession* session) : session_(session) {}
  ~RuntimeSession() override { api().ReleaseSession(session_); }

  // Wraps the inputs as tensors, runs the named outputs and copies the results out. Outputs come
  // back in the order of output_names, and each must be a float tensor. Any failing step returns
  // its message, and the handles made so far are released by their owners.
  Result<std::vector<OutputTensor>, std::string> run(
      std::span<const InputTensor> inputs, std::span<const std::string> output_names) override {
    Owned<OrtMemoryInfo, release_info> info;
    if (OrtStatus* s = api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &info.p)) {
      return unexpected(take_message(s));
    }
    // This vector owns the tensors; input_values only borrows the same handles in the flat array
    // that Run takes.
    std::vector<std::unique_ptr<Owned<OrtValue, release_value>>> values;
    std::vector<const OrtValue*> input_values;
    std::vector<const char*> input_names;
    for (const InputTensor& in : inputs) {
      auto owned = std::make_unique<Owned<OrtValue, release_value>>();
      OrtStatus* s = nullptr;
      if (const auto* f = std::get_if<std::vector<float>>(&in.values)) {
        // The tensor refers to the caller's buffer and does not copy it, so the inputs must stay
        // alive and unchanged until Run returns. The const_cast is there because the API takes a
        // mutable pointer even for input data.
        s = api().CreateTensorWithDataAsOrtValue(
            info.p, const_cast<float*>(f->data()), f->size() * sizeof(float), in.shape.data(),
            in.shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &owned->p);
      } else {
        const auto& i = std::get<std::vector<std::int64_t>>(in.values);
        s = api().CreateTensorWithDataAsOrtValue(
            info.p, const_cast<std::int64_t*>(i.data()), i.size() * sizeof(std::int64_t),
            in.shape.data(), in.shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &owned->p);
      }
      if (s != nullptr) return unexpected(take_message(s));
      input_values.push_back(owned->p);
      // Also borrowed: the name must outlive Run, which it does as part of the caller's span.
      input_names.push_back(in.name.c_str());
      values.push_back(std::move(owned));
    }
    std::vector<const char*> names;
    for (const auto& n : output_names) names.push_back(n.c_str());
    // A null entry asks the runtime to allocate that output itself, so its shape need not be known
    // beforehand.
    std::vector<OrtValue*> outputs(names.size(), nullptr);
    OrtStatus* ran = api().Run(session_, nullptr, input_names.data(), input_values.data(),
                               input_values.size(), names.data(), names.size(), outputs.data());
    std::vector<std::unique_ptr<Owned<OrtValue, release_value>>> results;
    // The outputs get owners before the status is looked at, so whatever Run produced is released
    // on the error path as well.
    for (OrtValue* v : outputs) {
      results.push_back(std::make_unique<Owned<OrtValue, release_value>>());
      results.back()->p = v;
    }
    if (ran != nullptr) return unexpected(take_message(ran));

    std::vector<OutputTensor> out;
    for (auto& r : results) {
      Owned<OrtTensorTypeAndShapeInfo, release_shape> shape;
      if (OrtStatus* s = api().GetTensorTypeAndShape(r->p, &shape.p))
        return unexpected(take_message(s));
      ONNXTensorElementDataType type{};
      std::size_t dims = 0, count = 0;
      if (OrtStatus* s = api().GetTensorElementType(shape.p, &type))
        return unexpected(take_message(s));
      // Checked before the data is read, because the pointer below is taken as float whatever the
      // tensor holds.
      if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return unexpected(std::string("model output is not float"));
      if (OrtStatus* s = api().GetDimensionsCount(shape.p, &dims))
        return unexpected(take_message(s));
      if (OrtStatus* s = api().GetTensorShapeElementCount(shape.p, &count))
        return unexpected(take_message(s));
      OutputTensor t;
      // GetDimensions writes into this buffer, so it must already have room for all dims.
      t.shape.resize(dims);
      if (OrtStatus* s = api().GetDimensions(shape.p, t.shape.data(), dims))
        return unexpected(take_message(s));
      float* data = nullptr;
      if (OrtStatus* s = api().GetTensorMutableData(r->p, reinterpret_cast<void**>(&data))) {
        return unexpected(take_message(s));
      }
      // The data lives inside the output tensor, which is released when run() returns, so the
      // values are copied.
      t.values.assign(data, data + count);
      out.push_back(std::move(t));
    }
    return out;
  }

 private:
  ::OrtSession* session_;
};

}  // namespace

// The short form leaves lean_memory off, so the runtime keeps its default memory settings.
Result<std::unique_ptr<InferenceSession>, std::string> open_inference_session(
    const std::filesystem::path& model, int intra_op_threads) {
  return open_inference_session(model, SessionSettings{intra_op_threads, false});
}

// Every setting goes into the options before CreateSession, which reads them at creation. The
// options are released on return, while the session lives on in the returned object.
Result<std::unique_ptr<InferenceSession>, std::string> open_inference_session(
    const std::filesystem::path& model, const SessionSettings& settings) {
  auto env = environment();
  ORVANE_TRY(env);
  Owned<OrtSessionOptions, release_options> options;
  if (OrtStatus* s = api().CreateSessionOptions(&options.p)) return unexpected(take_message(s));
  if (OrtStatus* s = api().SetSessionGraphOptimizationLevel(options.p, ORT_ENABLE_ALL)) {
    return unexpected(take_message(s));
  }
  if (OrtStatus* s = api().SetIntraOpNumThreads(options.p, settings.intra_op_threads)) {
    return unexpected(take_message(s));
  }
  // Without the arena and the memory pattern, less memory is held between runs, at the price of
  // more allocation work during them.
  if (settings.lean_memory) {
    if (OrtStatus* s = api().DisableCpuMemArena(options.p)) return unexpected(take_message(s));
    if (OrtStatus* s = api().DisableMemPattern(options.p)) return unexpected(take_message(s));
  }
  ::OrtSession* session = nullptr;
  // The path is passed in its native character type, which is what the API expects on each
  // platform.
  if (OrtStatus* s = api().CreateSession(*env, model.c_str(), options.p, &session)) {
    return unexpected(take_message(s));
  }
  return std::unique_ptr<InferenceSession>(new RuntimeSession(session));
}

}  // namespace orvane::infra::models
