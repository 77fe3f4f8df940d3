#pragma once
// Where the text-side model files are looked for: each file under
// "models/<model>/" of the program's resource folder, then of its local data
// folder, then at the model's fallback path (the translation spike folder of
// the tests only). Checks for the files; opens nothing. Any thread.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::infra::models {

struct ModelRoots {
  std::vector<std::filesystem::path> folders;  // the "models" folders, in search order
  std::optional<std::filesystem::path> translate_spike_dir;
};

// The running program's roots: the folder of the executable (its resources)
// and the local data folder in effect. The translation spike folder
// (ORVANE_TRANSLATE_SPIKE_DIR) counts only in a test run, with
// ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1; otherwise it is ignored with a warning.
ModelRoots model_roots();

// The first candidate that exists, or none.
std::optional<std::filesystem::path> resolve_model_file(
    const ModelRoots& roots, std::string_view model, std::string_view file,
    const std::optional<std::filesystem::path>& fallback);

struct TextModelPaths {
  std::filesystem::path model;      // "clap/text_model_quantized.onnx"
  std::filesystem::path tokenizer;  // "clap/tokenizer.json"
};
struct TranslationModelPaths {
  std::filesystem::path encoder;    // "opus-mt-ja-en/encoder_model_quantized.onnx"
  std::filesystem::path decoder;    // "opus-mt-ja-en/decoder_model_quantized.onnx"
  std::filesystem::path tokenizer;  // "opus-mt-ja-en/tokenizer.json"
};

// The CLAP audio model, "clap/audio_model_quantized.onnx": without it no
// sound is embedded and no similar search can ever answer.
bool audio_model_present(const ModelRoots& roots);

// Both files, else none.
std::optional<TextModelPaths> text_model_paths(const ModelRoots& roots);
// All three files, else none.
std::optional<TranslationModelPaths> translation_model_paths(const ModelRoots& roots);

}  // namespace orvane::infra::models
