#pragma once
// The refusals the listing verbs share (get libraries, get library-sets, get
// tags, get ucs, get collections): the app still starting, and a part of the
// structure that cannot be read.
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"
#include "shell/app_handle.h"

namespace orvane::cli_verbs {

// internal "the app is not ready yet", hint "wait until the app has started,
// then retry": a state a listing reads is not registered yet.
cli::CmdError app_not_started_reply();

// The catalogue, or app_not_started_reply while it is not registered.
Result<std::shared_ptr<infra::database::Db>, cli::CmdError> require_db(const shell::AppHandle& app);

// internal "could not read {what}: {error}", logged as a warning first.
cli::CmdError read_failure_error(std::string_view what, const std::string& error);

}  // namespace orvane::cli_verbs
