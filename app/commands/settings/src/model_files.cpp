// Presence of the text-side model files.
#include "model_files.h"

namespace orvane::commands::settings {

bool text_model_present(const ModelRoots& roots) {
  return infra::models::text_model_paths(roots).has_value();
}

bool translation_model_present(const ModelRoots& roots) {
  return infra::models::translation_model_paths(roots).has_value();
}

}  // namespace orvane::commands::settings
