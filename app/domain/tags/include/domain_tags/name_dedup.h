#pragma once
// The one rule that keeps sibling names distinct ignoring case: a clashing
// name gets " (n)", counting from 1. Shared with the database layer, which
// applies it when it creates collections and folders.
#include "database/collections.h"

namespace orvane::domain::tags {

using infra::database::strip_number_suffix;
using infra::database::unique_name;

}  // namespace orvane::domain::tags
