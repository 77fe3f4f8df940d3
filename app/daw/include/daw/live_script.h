#pragma once
// The Ableton Live remote script the program carries: its text, rendered from
// the template built into the program, and where Live keeps its user library.
// The Live entry of the host table is not linkable in this build, so these are
// reached only through that entry.
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::daw {

// The script's __init__.py with the program's version filled in.
std::string render_live_script();

// Live's user library: the one named by the Library.cfg of the newest Live
// version under $XDG_CONFIG_HOME/Ableton (else ~/.config/Ableton) that names
// an absolute one, else ~/Music/Ableton/User Library (unchecked); none
// without HOME.
std::optional<std::filesystem::path> find_live_user_library();

}  // namespace orvane::daw
