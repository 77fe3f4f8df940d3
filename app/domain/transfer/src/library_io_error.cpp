#include "domain_transfer/library_io_error.h"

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

}  // namespace orvane::domain::transfer
