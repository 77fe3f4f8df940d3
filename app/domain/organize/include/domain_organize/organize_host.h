#pragma once
// What the organize engine needs from the side that calls it (the assistant
// interface's server state), so the engine never reaches into it directly:
// confirm tokens, the Scratch tab, the operation index, the shutdown flag and
// the change announcement. Borrowed for one call; called on the calling thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_organize/confirm_tokens.h"
#include "domain_organize/organize_codes.h"

namespace orvane::domain::organize {

// One sound of the Scratch tab with what a sort compares.
struct ScratchItem {
  std::uint64_t id = 0;  // the tab's own item id
  std::string sort_text;  // the value of the chosen sort key, as text
  std::optional<double> sort_number;  // the value when the key is numeric
};

// What an operation-index number names.
struct ResolvedRef {
  enum class Class { Folder, Collection, Smart, Other };
  Class node_class = Class::Other;
  std::string uuid;
};

enum class RefLookupError { NotFound, Unavailable };

class OrganizeHost {
 public:
  virtual ~OrganizeHost() = default;

  // Whether numbers can be used now (the operation index is on and the
  // assistant integration enabled).
  virtual bool op_index_available() = 0;
  virtual bool shutting_down() = 0;
  // A number as the client wrote it ("12", "3-01").
  virtual Result<ResolvedRef, RefLookupError> resolve_number(std::string_view reference) = 0;
  // The number now shown for "folder:<uuid>" / "list:<uuid>", if any.
  virtual std::optional<std::string> number_of(std::string_view node_key) = 0;

  // Confirm tokens: a check spends nothing; spending is all-or-nothing.
  virtual bool check_confirm_token(std::string_view token, const std::vector<TokenTarget>& targets) = 0;
  virtual std::optional<OrganizeErrorCode> spend_confirm_tokens(const std::vector<TokenConfirmation>& confirmations) = 0;

  // The Scratch tab, which lives outside the catalogue.
  virtual Result<std::vector<ScratchItem>, std::string> read_scratch_items(std::uint8_t sort_key) = 0;
  // Writes the order and tells the windows, as every change of the tab does.
  virtual Result<void, std::string> write_scratch_order(const std::vector<std::uint64_t>& ids) = 0;

  // Around the part of a call that holds the write gate, so the window can
  // show that an outside change runs.
  virtual void change_started() {}
  virtual void change_finished() {}

  // After an accepted call: "data-changed" for collections (and tags when the
  // call created any), which also lets the operation index number new nodes.
  virtual void announce_changed(bool tags_too) = 0;
};

}  // namespace orvane::domain::organize
