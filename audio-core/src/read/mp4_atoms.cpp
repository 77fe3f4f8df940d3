/*
 * Walks atoms inside a byte buffer without copying: an Atom is a set of views, so the buffer must
 * outlive it. for_each_atom does the bounds checks for a level; find_atom stops it at the first
 * match, and find_path repeats that search inside the atom it has just found.
 */
#include "read/mp4_atoms.h"

namespace orvane::audio_core::mp4 {

void for_each_atom(bytes::Bytes level, const std::function<bool(const Atom&)>& visit) {
  std::size_t pos = 0;
  while (level.size() - pos >= 8) {
    const std::uint32_t size = bytes::be32(level, pos);
    // The minimum of 8 also keeps `pos` moving forward when the size is zero.
    if (size < 8 || size > level.size() - pos) return;
    Atom atom{bytes::as_text(level.subspan(pos + 4, 4)), level.subspan(pos, size),
              level.subspan(pos + 8, size - 8)};
    if (!visit(atom)) return;
    pos += size;
  }
}

std::optional<Atom> find_atom(bytes::Bytes level, std::string_view type) {
  std::optional<Atom> found;
  for_each_atom(level, [&](const Atom& a) {
    if (a.type != type) return true;
    found = a;
    return false;
  });
  return found;
}

bytes::Bytes meta_children(const Atom& meta) {
  if (meta.payload.size() < 4) return {};
  return meta.payload.subspan(4);
}

std::optional<Atom> find_path(bytes::Bytes level, std::initializer_list<std::string_view> path) {
  std::optional<Atom> current;
  bytes::Bytes within = level;
  for (std::string_view type : path) {
    current = find_atom(within, type);
    if (!current) return std::nullopt;
    within = type == "meta" ? meta_children(*current) : current->payload;
  }
  return current;
}

}  // namespace orvane::audio_core::mp4
