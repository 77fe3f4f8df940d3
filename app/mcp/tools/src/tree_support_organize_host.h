#pragma once
// The organize engine's view of the running program: numbers through the
// operation index, the shared confirm tokens, the Scratch tab and the change
// announcements. One per call.
#include <functional>

#include "domain_organize/organize_host.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

class ProgramOrganizeHost final : public domain::organize::OrganizeHost {
 public:
  ProgramOrganizeHost(shell::AppHandle app, std::function<bool()> shutting_down);

  bool op_index_available() override;
  bool shutting_down() override;
  Result<domain::organize::ResolvedRef, domain::organize::RefLookupError> resolve_number(
      std::string_view reference) override;
  std::optional<std::string> number_of(std::string_view node_key) override;
  bool check_confirm_token(std::string_view token,
                           const std::vector<domain::organize::TokenTarget>& targets) override;
  std::optional<domain::organize::OrganizeErrorCode> spend_confirm_tokens(
      const std::vector<domain::organize::TokenConfirmation>& confirmations) override;
  Result<std::vector<domain::organize::ScratchItem>, std::string> read_scratch_items(
      std::uint8_t sort_key) override;
  Result<void, std::string> write_scratch_order(const std::vector<std::uint64_t>& ids) override;
  void announce_changed(bool tags_too) override;

 private:
  shell::AppHandle app_;
  std::function<bool()> shutting_down_;
};

// Whether numbers may be used now: the operation index and the assistant
// integration both on.
bool op_index_usable(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
