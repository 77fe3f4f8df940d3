#pragma once
// The collection commands through the dispatcher harness.
#include "commands_collections/register.h"
#include "commands_tags_testing/command_harness.h"

namespace orvane::commands::collections::testing {

using json::Json;

class CollectionCommandsTest : public tags::testing::CommandHarness {
 protected:
  CollectionCommandsTest() { register_collection_commands(dispatcher); }
};

}  // namespace orvane::commands::collections::testing
