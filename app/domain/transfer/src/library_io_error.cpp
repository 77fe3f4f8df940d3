/*
 * Turns a LibraryIoError into display text by visiting its variant, so a new alternative needs its
 * own overload in Show before this compiles. A failed archive read is rewrapped as a Message: the
 * cause survives as text only, and callers can no longer tell which alternative it was.
 */
#include "domain_transfer/library_io_error.h"

#include "base/unicode.h"

namespace orvane::domain::transfer {

std::string LibraryIoError::display() const {
  struct Show {
    std::string operator()(const infra::database::DbError& e) const { return e.display(); }
    std::string operator()(const Io& e) const { return "io error: " + e.text; }
    std::string operator()(const Zip& e) const { return "zip error: " + e.text; }
    std::string operator()(const Message& e) const { return e.text; }
    std::string operator()(const Cancelled&) const { return std::string(kCancelledText); }
    std::string operator()(const NotFound& e) const {
      return "library id " + std::to_string(e.id) + " not found";
    }
  };
  return std::visit(Show{}, v_);
}

LibraryIoError unreadable_in_archive(std::string_view what, ArchiveKind kind, const LibraryIoError& cause) {
  // The engine may quote the damaged bytes themselves.
  const std::string words = valid_utf8(cause.display());
  // The kind only picks the extension named in the text; whatever is not a CollectionFile is
  // reported as .ovlib.
  if (kind == ArchiveKind::CollectionFile) {
    return LibraryIoError::message(std::string(what) + " を読み取れません。壊れた .ovcol の可能性があります。(" + words + ")");
  }
  return LibraryIoError::message(std::string(what) + " を読み取れません。壊れた .ovlib の可能性があります。(" + words + ")");
}

}  // namespace orvane::domain::transfer
