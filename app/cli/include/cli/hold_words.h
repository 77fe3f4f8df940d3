#pragma once
// Why a library's syncing is held, in the command line's English: the watcher
// publishes the kind of each hold (and the share a held removal would take),
// and its own text only for the log.
#include <cstdint>
#include <map>
#include <string>

#include "watch/held_libraries.h"

namespace orvane::cli {

std::string hold_reason(const infra::watch::Hold& hold);
// Every library held now (library id -> reason).
std::map<std::uint32_t, std::string> hold_reasons(const infra::watch::HeldLibraries& held);

}  // namespace orvane::cli
