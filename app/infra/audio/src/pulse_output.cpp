#include "infra_audio/output_backend.h"

namespace orvane::infra::audio {
Result<std::shared_ptr<OutputBackend>, std::string> make_pulse_backend() {
  return unexpected(std::string("not built"));
}
}  // namespace orvane::infra::audio
