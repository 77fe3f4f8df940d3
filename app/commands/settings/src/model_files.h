#pragma once
// Whether the models' files are in place, without loading
// them (the look-up the semantic search itself uses).
#include "infra_models/model_files.h"

namespace orvane::commands::settings {

using infra::models::audio_model_present;
using infra::models::model_roots;
using infra::models::ModelRoots;

// The CLAP text model: "clap/text_model_quantized.onnx" and "clap/tokenizer.json".
bool text_model_present(const ModelRoots& roots);
// The Japanese-to-English translation model's encoder, decoder and tokenizer.
bool translation_model_present(const ModelRoots& roots);

}  // namespace orvane::commands::settings
