// The organize engine's host over the program's shared state.
#include "tree_support_organize_host.h"

#include <random>

#include "domain_change_events/data_changed.h"
#include "domain_change_events/op_index.h"
#include "domain_change_events/scratch_changed.h"
#include "domain_change_events/scratch_list_changes.h"
#include "domain_organize/organize_ops.h"
#include "domain_scratch/scratch_store.h"
#include "domain_scratch/store_ops.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {
namespace {

namespace ce = domain::change_events;
namespace org = domain::organize;
using org::ItemSortKey;

// What one Scratch sound gives the chosen key. Keys of the library side
// (folder, title, rating, ...) have no value here, so they keep the order.
org::ScratchItem scratch_sort_value(const domain::scratch::ScratchItem& item, ItemSortKey key,
                                    std::mt19937_64& rng) {
  // Fills the id and at most one of the two sort values, text or number, depending on the key.
  org::ScratchItem out;
  out.id = item.id;
  auto number = [&](std::optional<double> v) { out.sort_number = v; };
  switch (key) {
    case ItemSortKey::FileName:
      out.sort_text = item.file_name;
      break;
    case ItemSortKey::Format:
      out.sort_text = item.format_type.value_or("");
      break;
    case ItemSortKey::Duration:
      // An unknown duration leaves the number unset instead of using 0, so it stays distinct from
      // a sound of zero length. The other optional numbers below follow the same rule.
      if (item.duration_ms) number(static_cast<double>(*item.duration_ms));
      break;
    case ItemSortKey::Channels:
      if (item.channels) number(*item.channels);
      break;
    case ItemSortKey::BitDepth:
      if (item.bit_depth) number(*item.bit_depth);
      break;
    case ItemSortKey::BitRate:
      if (item.bit_rate) number(*item.bit_rate);
      break;
    case ItemSortKey::SampleRate:
      if (item.sample_rate) number(*item.sample_rate);
      break;
    case ItemSortKey::HasLoop:
      // Both ends are needed to count as a loop: a sound with a start but no end gets 0.0. Unlike
      // the optional numbers, this key has a value for every sound.
      number(item.loop_start_sample && item.loop_end_sample ? 1.0 : 0.0);
      break;
    case ItemSortKey::FileSize:
      number(static_cast<double>(item.size_bytes));
      break;
    case ItemSortKey::ModifiedAt:
      number(static_cast<double>(item.modified_at));
      break;
    case ItemSortKey::Random:
      // Dropping 11 of 64 bits leaves 53, which a double holds exactly, so two different draws are
      // not rounded to the same value.
      number(static_cast<double>(rng() >> 11));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

bool op_index_usable(const shell::AppHandle& app) {
  auto state = app.state().try_get<ce::OpIndexState>();
  auto db = app.state().try_get<infra::database::Db>();
  // The order matters: the pointers are tested before they are used, and the setting is read from
  // the database only when the in-memory flag is on.
  return state && db && state->enabled.load() && ce::ai_integration_enabled_value(*db);
}

ProgramOrganizeHost::ProgramOrganizeHost(shell::AppHandle app, std::function<bool()> shutting_down)
    : app_(std::move(app)), shutting_down_(std::move(shutting_down)) {}

bool ProgramOrganizeHost::op_index_available() { return op_index_usable(app_); }

// An empty callback counts as not shutting down, so the host can be built without one.
bool ProgramOrganizeHost::shutting_down() { return shutting_down_ && shutting_down_(); }

Result<org::ResolvedRef, org::RefLookupError> ProgramOrganizeHost::resolve_number(
    std::string_view reference) {
  auto state = app_.state().try_get<ce::OpIndexState>();
  auto db = app_.state().try_get<infra::database::Db>();
  if (!state || !db) return unexpected(org::RefLookupError::Unavailable);
  auto target = ce::resolve_op_index_ref(*db, *state, ce::OpIndexTree::Collection, reference);
  if (!target) {
    // Only this one error means that the number does not exist. Any other failure becomes
    // Unavailable, so a lookup that could not be made is not mistaken for a wrong number.
    if (target.error() == ce::kOpIndexNotFound) return unexpected(org::RefLookupError::NotFound);
    return unexpected(org::RefLookupError::Unavailable);
  }
  org::ResolvedRef out;
  out.uuid = target->uuid;
  using K = ce::OpIndexTarget::Kind;
  switch (target->kind) {
    case K::CollectionFolder:
      out.node_class = org::ResolvedRef::Class::Folder;
      break;
    case K::Collection:
      out.node_class = org::ResolvedRef::Class::Collection;
      break;
    case K::SmartCollection:
      out.node_class = org::ResolvedRef::Class::Smart;
      break;
    default:
      // A target of another kind still resolves, marked Other, and the caller decides whether the
      // operation can use it.
      out.node_class = org::ResolvedRef::Class::Other;
      break;
  }
  return out;
}

std::optional<std::string> ProgramOrganizeHost::number_of(std::string_view node_key) {
  auto state = app_.state().try_get<ce::OpIndexState>();
  if (!state) return std::nullopt;
  // "folder:<uuid>" / "list:<uuid>" are known to the index as
  // "lfolder#<uuid>" / "list#<uuid>".
  std::string identity;
  // A search from position 0 that must match at 0 is a prefix test. The cut lengths 7 and 5 are
  // those of "folder:" and "list:", so "folder:ab12" becomes "lfolder#ab12". A key with neither
  // prefix has no number.
  if (node_key.rfind("folder:", 0) == 0)
    identity = "lfolder#" + std::string(node_key.substr(7));
  else if (node_key.rfind("list:", 0) == 0)
    identity = "list#" + std::string(node_key.substr(5));
  else
    return std::nullopt;
  // The lock object must stay in scope until the end, because numbers refers into the state it
  // guards. An index that is not built yet gives none, the same as an unknown node.
  auto inner = state->inner.lock();
  if (!inner || !(*inner)->built) return std::nullopt;
  const auto& numbers =
      (*inner)->numbering[static_cast<std::size_t>(ce::OpIndexTree::Collection)].numbers;
  auto it = numbers.find(identity);
  if (it == numbers.end()) return std::nullopt;
  return std::to_string(it->second);
}

bool ProgramOrganizeHost::check_confirm_token(std::string_view token,
                                              const std::vector<org::TokenTarget>& targets) {
  // Both token methods fetch the shared store on each call, so the host keeps no token state of
  // its own.
  return shared_confirm_tokens(app_)->check(token, targets);
}

std::optional<org::OrganizeErrorCode> ProgramOrganizeHost::spend_confirm_tokens(
    const std::vector<org::TokenConfirmation>& confirmations) {
  return shared_confirm_tokens(app_)->spend(confirmations);
}

Result<std::vector<org::ScratchItem>, std::string> ProgramOrganizeHost::read_scratch_items(
    std::uint8_t sort_key) {
  auto store = app_.state().try_get<domain::scratch::ScratchStore>();
  // No store and a failed listing are both errors; a store without sounds gives an empty list.
  if (!store) return unexpected(std::string("the Scratch tab is unavailable in this app session"));
  auto items = domain::scratch::list_scratch_items(*store);
  if (!items) return unexpected(items.error().display());
  // One generator serves the whole call and is passed on by reference, so it advances with each
  // draw. It is seeded anew per call, so a random sort is not repeatable.
  std::mt19937_64 rng(std::random_device{}());
  std::vector<org::ScratchItem> out;
  out.reserve(items->size());
  // Items are passed on in the store's order, with no sorting here. A sort_key that matches no
  // handled case falls to the default branch and yields items with just an id.
  for (const auto& item : *items)
    out.push_back(scratch_sort_value(item, static_cast<ItemSortKey>(sort_key), rng));
  return out;
}

Result<void, std::string> ProgramOrganizeHost::write_scratch_order(
    const std::vector<std::uint64_t>& ids) {
  // The store is tested for presence alone; the reorder itself goes through the app handle.
  if (!app_.state().try_get<domain::scratch::ScratchStore>())
    return unexpected(std::string("the Scratch tab is unavailable in this app session"));
  std::vector<std::uint32_t> order;
  order.reserve(ids.size());
  // The position in this list is the new order, so ids are copied one by one without sorting or
  // removing duplicates.
  for (auto id : ids) order.push_back(static_cast<std::uint32_t>(id));
  // The same reorder as the window's and the command line's, windows told.
  return ce::reorder_scratch(app_, order);
}


void ProgramOrganizeHost::announce_changed(bool tags_too) {
  // Collections are announced on every call. Tags are added on request, and both go out in a
  // single broadcast.
  std::vector<ce::DataDomain> domains{ce::DataDomain::Collections};
  if (tags_too) domains.push_back(ce::DataDomain::Tags);
  ce::broadcast_data_changed(app_, domains);
}

}  // namespace orvane::mcp_tools
