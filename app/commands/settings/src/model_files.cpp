// Presence of the text-side model files.
#include "model_files.h"

#include "platform/data_paths.h"
#include "platform/process.h"

namespace orvane::commands::settings {
namespace {

namespace fs = std::filesystem;

bool resolves(const ModelRoots& roots, std::string_view model, std::string_view file,
              const std::optional<fs::path>& fallback) {
  std::error_code ec;
  for (const auto& folder : roots.folders) {
    if (fs::exists(folder / model / file, ec)) return true;
  }
  return fallback && fs::exists(*fallback, ec);
}

}  // namespace

ModelRoots model_roots() {
  ModelRoots roots;
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path())
    roots.folders.push_back(exe->parent_path() / "models");
  if (auto local = platform::data_root_in_effect()) roots.folders.push_back(*local / "models");
  return roots;
}

bool text_model_present(const ModelRoots& roots) {
  return resolves(roots, "clap", "text_model_quantized.onnx", std::nullopt) &&
         resolves(roots, "clap", "tokenizer.json", std::nullopt);
}

bool translation_model_present(const ModelRoots& roots) {
  constexpr std::string_view kModel = "opus-mt-ja-en";
  const auto& spike = roots.translate_spike_dir;
  auto in_spike = [&](fs::path relative) -> std::optional<fs::path> {
    if (!spike) return std::nullopt;
    return *spike / relative;
  };
  return resolves(roots, kModel, "encoder_model_quantized.onnx",
                  in_spike(fs::path("onnx") / "encoder_model_int8.onnx")) &&
         resolves(roots, kModel, "decoder_model_quantized.onnx",
                  in_spike(fs::path("onnx") / "decoder_model_int8.onnx")) &&
         resolves(roots, kModel, "tokenizer.json", in_spike("tokenizer.json"));
}

}  // namespace orvane::commands::settings
