#pragma once
// Whether the semantic-search models' files are in place, without loading
// them: each file is looked for under "models/<model>/" of the program's own
// folder, then of the local data folder, then at the model's fallback path.
#include <filesystem>
#include <optional>
#include <vector>

namespace orvane::commands::settings {

struct ModelRoots {
  std::vector<std::filesystem::path> folders;  // the "models" folders, in search order
  std::optional<std::filesystem::path> translate_spike_dir;  // ORVANE_TRANSLATE_SPIKE_DIR
};

// The running program's roots.
ModelRoots model_roots();

// The CLAP text model: "clap/text_model_quantized.onnx" and "clap/tokenizer.json".
bool text_model_present(const ModelRoots& roots);
// The Japanese-to-English translation model's encoder, decoder and tokenizer.
bool translation_model_present(const ModelRoots& roots);

}  // namespace orvane::commands::settings
