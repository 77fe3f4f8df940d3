// New uuids for tree nodes, from the system's secure random source.
#include <uuid/uuid.h>

#include "domain_collections/collections.h"

namespace orvane::domain::collections {

std::string new_node_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

}  // namespace orvane::domain::collections
