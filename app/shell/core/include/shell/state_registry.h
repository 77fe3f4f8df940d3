#pragma once
// The registry of shared state objects: one value per type, registered once by
// the set-up routine and looked up by type from any thread until exit. A second
// registration of a type keeps the first value and drops the new one.
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace orvane::shell {

// The readable name of a type, for messages.
std::string type_name_of(const std::type_info& type);

// Ends the process: a state that set-up must have registered is missing.
[[noreturn]] void state_missing(const std::type_info& type);

class StateRegistry {
 public:
  // True when stored; false when the type was already registered (first one kept).
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value, or null when the type was never registered.
  template <typename T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // The registered value; a missing one is a programming error that ends the
  // process with "state() called before manage() for <type>".
  template <typename T>
  std::shared_ptr<T> get() const {
    if (auto v = try_get<T>()) return v;
    state_missing(typeid(T));
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace orvane::shell
