/*
 * Turns query text into an embedding, opening the encoder on first use and keeping it in the
 * shared state under its lock.
 */
#include "domain_similarity/semantic_state.h"

namespace orvane::domain::similarity {

Result<std::vector<float>, std::string> embed_query_text(SemanticState& state,
                                                         const infra::models::TextModelPaths& paths,
                                                         std::string_view text) {
  auto encoder = state.encoder.lock();
  if (!encoder) return unexpected(std::string("semantic encoder mutex poisoned"));
  // A failed open leaves the slot empty, so the next call tries again.
  if (!**encoder) {
    auto opened = infra::models::open_text_encoder(paths);
    if (!opened) return unexpected(std::move(opened).error());
    **encoder = std::move(*opened);
  }
  return (**encoder)->embed(text);
}

}  // namespace orvane::domain::similarity
