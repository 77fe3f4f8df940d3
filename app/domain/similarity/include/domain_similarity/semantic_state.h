#pragma once
// The text side of the semantic search, created once at start-up: the
// translation model and the CLAP text encoder, each loaded by the first
// search that needs it and kept until exit (a failed load is tried again by
// the next search).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "infra_models/marian_translator.h"
#include "infra_models/model_files.h"
#include "infra_models/text_encoder.h"

namespace orvane::domain::similarity {

inline constexpr std::string_view kSemanticModelMissing = "SEMANTIC_MODEL_MISSING";

struct SemanticState {
  PoisonableMutex<std::unique_ptr<infra::models::MarianTranslator>>
      translator;                                                        // "semantic marian mutex"
  PoisonableMutex<std::unique_ptr<infra::models::TextEncoder>> encoder;  // "semantic encoder mutex"
};

// The unit-length CLAP text embedding of `text`, loading the encoder from
// `paths` first when it is not loaded. Errors: "tokenizer load: ",
// "tokenizer truncation: ", "encode: " texts or the runtime's text; "semantic
// encoder mutex poisoned". Blocks (disk, model run); serialised on the
// encoder lock.
Result<std::vector<float>, std::string> embed_query_text(SemanticState& state,
                                                         const infra::models::TextModelPaths& paths,
                                                         std::string_view text);

}  // namespace orvane::domain::similarity
