#pragma once
// What a plan refuses about the 20000 members a collection holds: inside a
// plan an add that would not fit is the op's error, so no later op (a
// merge's deletion of its sources above all) runs on sounds that were not
// all added.
#include <cstdint>

#include "cli/cmd_error.h"
#include "cli_tree/collection_members.h"

namespace orvane::cli::plans {

// From the partial result a single command would give.
inline CmdError plan_cap_error(const CmdError& partial) {
  return CmdError::make("tooMany", partial.message + " (nothing was changed)")
      .with_hint("make room in the collection, or split the sounds over several collections");
}

}  // namespace orvane::cli::plans
