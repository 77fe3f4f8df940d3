#pragma once
// Whether the semantic-search models' files are in place, without loading
// them: each file is looked for under "models/<model>/" of the program's own
// folder, then of the local data folder, then at the model's fallback path.
// The program reads models from those two folders only; a translator spike
// folder is a fallback that only test builds take from the environment.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvane::commands::settings {

struct ModelRoots {
  std::vector<std::filesystem::path> folders;  // the "models" folders, in search order
  std::optional<std::filesystem::path> translate_spike_dir;  // test builds only
};

// The running program's roots: the program's folder and the data folder.
ModelRoots model_roots();

#ifdef ORVANE_TEST_BUILD
// Test builds: the roots with the spike folder that ORVANE_TRANSLATE_SPIKE_DIR names.
inline ModelRoots model_roots_with_spike() {
  ModelRoots roots = model_roots();
  if (const char* spike = std::getenv("ORVANE_TRANSLATE_SPIKE_DIR"); spike && *spike)
    roots.translate_spike_dir = std::filesystem::path(spike);
  return roots;
}
#endif

// The CLAP text model: "clap/text_model_quantized.onnx" and "clap/tokenizer.json".
bool text_model_present(const ModelRoots& roots);
// The Japanese-to-English translation model's encoder, decoder and tokenizer.
bool translation_model_present(const ModelRoots& roots);

}  // namespace orvane::commands::settings
