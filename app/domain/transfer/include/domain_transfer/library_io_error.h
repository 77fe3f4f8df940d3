#pragma once
// The one error of library export and import, bundle reading, root matching
// and export naming. Its display text is what the user sees: commands reject
// with exactly that text, nothing added.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "database/errors.h"

namespace orvane::domain::transfer {

enum class LibraryIoErrorKind { Db, Io, Zip, Message, Cancelled, LibraryNotFound };

class LibraryIoError {
 public:
  LibraryIoError(infra::database::DbError e) : v_(std::move(e)) {}  // NOLINT: implicit on purpose
  LibraryIoError(infra::database::SqliteError e)                    // NOLINT
      : v_(infra::database::DbError(std::move(e))) {}

  // An operating-system failure; `text` is the system's own description.
  static LibraryIoError io(std::string text) { return LibraryIoError(Io{std::move(text)}); }
  static LibraryIoError io(const std::error_code& code) { return io(code.message()); }
  static LibraryIoError zip(std::string text) { return LibraryIoError(Zip{std::move(text)}); }
  static LibraryIoError message(std::string text) {
    return LibraryIoError(Message{std::move(text)});
  }
  static LibraryIoError cancelled() { return LibraryIoError(Cancelled{}); }
  static LibraryIoError library_not_found(std::uint32_t id) {
    return LibraryIoError(NotFound{id});
  }

  LibraryIoErrorKind kind() const { return static_cast<LibraryIoErrorKind>(v_.index()); }
  // The texts: the DbError's own, "io error: {}", "zip error: {}", the message,
  // "キャンセルしました", "library id {} not found".
  std::string display() const;

 private:
  struct Io {
    std::string text;
  };
  struct Zip {
    std::string text;
  };
  struct Message {
    std::string text;
  };
  struct Cancelled {};
  struct NotFound {
    std::uint32_t id;
  };
  template <typename T>
  explicit LibraryIoError(T v) : v_(std::move(v)) {}
  std::variant<infra::database::DbError, Io, Zip, Message, Cancelled, NotFound> v_;
};

inline constexpr std::string_view kCancelledText = "キャンセルしました";

// The archive a refusal names: a library bundle (".ovlib") or a collection
// file (".ovcol").
enum class ArchiveKind { LibraryBundle, CollectionFile };

// The refusal of an archive whose `what` (an entry, a database in it) the
// reading engine, the ZIP reader or SQLite, could not read:
// "{what} を読み取れません。壊れた .ovlib の可能性があります。" (.ovcol for a collection
// file) with the engine's words, `cause`'s text, after it in parentheses. A Message.
LibraryIoError unreadable_in_archive(std::string_view what, ArchiveKind kind, const LibraryIoError& cause);

}  // namespace orvane::domain::transfer
