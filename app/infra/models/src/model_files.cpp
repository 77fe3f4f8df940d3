/*
 * Finds the model files on disk. model_roots() gathers the folders to search, resolve_model_file()
 * tries them in order, and the remaining functions ask it for the files of one model each. A set
 * of paths is returned only when all its files exist; otherwise the result is empty.
 */
#include "infra_models/model_files.h"

#include <cstdlib>
#include <string>

#include "base/logging.h"
#include "infra_models/audio_embedder.h"
#include "platform/data_paths.h"
#include "platform/process.h"

namespace orvane::infra::models {
namespace {

namespace fs = std::filesystem;

// Only the exact value "1" counts; unset, empty or "true" all mean no.
bool test_overrides_allowed() {
  const char* allow = std::getenv("ORVANE_ALLOW_TEST_PROFILE_OVERRIDE");
  return allow != nullptr && std::string(allow) == "1";
}

}  // namespace

// The order of the folders is the order of preference: models beside the executable win over those
// under the data root. A location that cannot be determined is left out, so the list may be empty.
ModelRoots model_roots() {
  ModelRoots roots;
  if (auto exe = platform::executable_path(); exe && exe->has_parent_path()) {
    roots.folders.push_back(exe->parent_path() / "models");
  }
  if (auto local = platform::data_root_in_effect()) roots.folders.push_back(*local / "models");
  if (const char* spike = std::getenv("ORVANE_TRANSLATE_SPIKE_DIR");
      spike != nullptr && *spike != '\0') {
    // A folder named by the environment must never feed models to a user's
    // program: only test runs may point at one.
    if (test_overrides_allowed()) {
      roots.translate_spike_dir = fs::path(spike);
    } else {
      logging::record(logging::Level::Warn, "orvane::semantic",
                      "ORVANE_TRANSLATE_SPIKE_DIR は ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 "
                      "が無いため無視します");
    }
  }
  return roots;
}

// Looks for folder / model / file in each root, and takes the fallback, a complete path, only when
// no root has the file.
std::optional<fs::path> resolve_model_file(const ModelRoots& roots, std::string_view model,
                                           std::string_view file,
                                           const std::optional<fs::path>& fallback) {
  std::error_code ec;
  for (const auto& folder : roots.folders) {
    fs::path candidate = folder / model / file;
    // The error_code overload keeps an unreadable folder from throwing; it counts as not found and
    // the search goes on.
    if (fs::exists(candidate, ec)) return candidate;
  }
  if (fallback && fs::exists(*fallback, ec)) return fallback;
  return std::nullopt;
}

bool audio_model_present(const ModelRoots& roots) {
  return resolve_model_file(roots, "clap", kAudioModelFile, std::nullopt).has_value();
}

std::optional<TextModelPaths> text_model_paths(const ModelRoots& roots) {
  auto model = resolve_model_file(roots, "clap", "text_model_quantized.onnx", std::nullopt);
  auto tokenizer = resolve_model_file(roots, "clap", "tokenizer.json", std::nullopt);
  if (!model || !tokenizer) return std::nullopt;
  return TextModelPaths{std::move(*model), std::move(*tokenizer)};
}

// Each file is resolved separately, so the three may come from different roots, and the spike
// folder fills in only those the roots lack.
std::optional<TranslationModelPaths> translation_model_paths(const ModelRoots& roots) {
  constexpr std::string_view kModel = "opus-mt-ja-en";
  const auto& spike = roots.translate_spike_dir;
  // Without a spike folder there is no fallback path at all, rather than a relative one that would
  // be looked up in the working directory.
  auto in_spike = [&](const fs::path& relative) -> std::optional<fs::path> {
    if (!spike) return std::nullopt;
    return *spike / relative;
  };
  // The spike folder has its own layout: the networks sit in an onnx subfolder under int8 names,
  // the tokenizer at the top.
  auto encoder = resolve_model_file(roots, kModel, "encoder_model_quantized.onnx",
                                    in_spike(fs::path("onnx") / "encoder_model_int8.onnx"));
  auto decoder = resolve_model_file(roots, kModel, "decoder_model_quantized.onnx",
                                    in_spike(fs::path("onnx") / "decoder_model_int8.onnx"));
  auto tokenizer = resolve_model_file(roots, kModel, "tokenizer.json", in_spike("tokenizer.json"));
  if (!encoder || !decoder || !tokenizer) return std::nullopt;
  return TranslationModelPaths{std::move(*encoder), std::move(*decoder), std::move(*tokenizer)};
}

}  // namespace orvane::infra::models
