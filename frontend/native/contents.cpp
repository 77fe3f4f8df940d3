#include <brotli/decode.h>

#include <cstdint>

#include "frontend_assets/assets.h"

namespace orvane::frontend_assets {

std::optional<std::string> contents(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  // One call decodes the whole stream: the output buffer has the file's size.
  auto result = BrotliDecoderDecompress(file.stored.size(), reinterpret_cast<const std::uint8_t*>(file.stored.data()),
                                        &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return out;
}

}  // namespace orvane::frontend_assets
