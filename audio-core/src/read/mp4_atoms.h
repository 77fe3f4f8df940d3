#pragma once
// MP4 atoms inside a byte buffer: a big-endian 32-bit size (8 or more, header
// included) and a 4-byte type. An atom that runs past its parent ends the walk
// of that level.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "read/bytes.h"

namespace orvane::audio_core::mp4 {

struct Atom {
  std::string_view type;  // 4 bytes, pointing into the buffer
  bytes::Bytes whole;     // header included
  bytes::Bytes payload;   // after the 8-byte header
};

// Calls `visit` for each atom of one level until it returns false or the level
// ends.
void for_each_atom(bytes::Bytes level, const std::function<bool(const Atom&)>& visit);

// The first atom of `type` on this level.
std::optional<Atom> find_atom(bytes::Bytes level, std::string_view type);

// Follows a path of types from `level`, each the first of its kind; "meta"
// steps over its 4 bytes of version and flags.
std::optional<Atom> find_path(bytes::Bytes level, std::initializer_list<std::string_view> path);

// Payload of a `meta` atom's children (after version and flags), empty when
// too short.
bytes::Bytes meta_children(const Atom& meta);

}  // namespace orvane::audio_core::mp4
