#include "api.h"

#include "kept_for_process.h"

namespace orvane::reaper {

ReaperApi& reaper_api() {
  static ReaperApi api;
  return api;
}

std::string bind_required_and_optional(void* (*get_func)(const char*)) {
  // A load after an unload binds afresh: a host without a function now must
  // not keep the table of the last load. Old tables are never freed.
  reaper_api().required.store(nullptr, std::memory_order_release);
  reaper_api().optional.store(nullptr, std::memory_order_release);
  auto* required = new RequiredApi();
#define ORVANE_BIND_REQUIRED(name, ...)                                          \
  required->name = reinterpret_cast<std::type_identity_t<__VA_ARGS__>>(get_func(#name)); \
  if (required->name == nullptr) {                                       \
    delete required;                                                     \
    return #name;                                                        \
  }
  ORVANE_REQUIRED_API(ORVANE_BIND_REQUIRED)
#undef ORVANE_BIND_REQUIRED
  // Published once per load; readers on other threads never see a
  // half-filled table.
  keep_for_process(required);
  reaper_api().required.store(required, std::memory_order_release);
  auto* optional = new OptionalApi();
#define ORVANE_BIND_OPTIONAL(name, ...) \
  optional->name = reinterpret_cast<std::type_identity_t<__VA_ARGS__>>(get_func(#name));
  ORVANE_OPTIONAL_API(ORVANE_BIND_OPTIONAL)
#undef ORVANE_BIND_OPTIONAL
  keep_for_process(optional);
  reaper_api().optional.store(optional, std::memory_order_release);
  return {};
}

std::string first_missing_drop_function(const OptionalApi& api) {
  if (!api.Undo_CanUndo2) return "Undo_CanUndo2";
  if (!api.Undo_DoUndo2) return "Undo_DoUndo2";
  if (!api.Undo_DoRedo2) return "Undo_DoRedo2";
  if (!api.GetProjectStateChangeCount) return "GetProjectStateChangeCount";
  return {};
}

}  // namespace orvane::reaper
