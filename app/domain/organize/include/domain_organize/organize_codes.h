#pragma once
// What every stage of one organize call shares: the code an op is refused
// with, and the key by which a node of the collection tree is known during
// the call (a stored node by uuid, a node the call creates by its create op).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

namespace orvane::domain::organize {

// The numbers are fixed; the reply writes the text of `organize_error_code_name`.
enum class OrganizeErrorCode : std::uint8_t {
  Locked = 0,
  NotFound = 1,
  WrongKind = 2,
  TokenRequired = 3,
  TokenMismatch = 4,
  Cycle = 5,
  TooManyItems = 6,
  EvaluationUnavailable = 7,
  SmartPartialUnsupported = 8,
  InvalidRef = 9,
  PositionOutOfRange = 10,
  InvalidArguments = 11,
  AncestorConflict = 12,
  UcsTagUnknown = 13,
  InvalidName = 14,
  IndexUnavailable = 15,
};

// "locked", "not_found", ... "index_unavailable".
std::string_view organize_error_code_name(OrganizeErrorCode code);

// The op refused first: 0-based position in the call and why, with words
// for the reply's hint where the code alone does not say it.
struct OrganizeRejection {
  OrganizeRejection() = default;
  OrganizeRejection(std::size_t op, OrganizeErrorCode why, std::optional<std::string> words = std::nullopt)
      : op_index(op), code(why), hint(std::move(words)) {}
  std::size_t op_index = 0;
  OrganizeErrorCode code = OrganizeErrorCode::InvalidArguments;
  std::optional<std::string> hint;
  bool operator==(const OrganizeRejection&) const = default;
};

// 1-based position for the reply, saturating at the largest u32.
std::uint32_t failed_op_number(std::size_t op_index);

struct StoredNode {
  std::string uuid;
  bool operator==(const StoredNode&) const = default;
};
struct CreatedNode {
  std::size_t op_index = 0;  // the create op that makes the node
  bool operator==(const CreatedNode&) const = default;
};

// A node within one call: stored (by uuid) or created by the call.
using NodeKey = std::variant<StoredNode, CreatedNode>;

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& key) const;
};

// A numbered reference as the call wrote it -> the stored node it names.
using RefNumberMap = std::unordered_map<std::string, NodeKey>;

// One sound of a collection.
struct ItemKey {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const ItemKey&) const = default;
};

struct ItemKeyHash {
  std::size_t operator()(const ItemKey& key) const {
    const auto file = static_cast<std::uint64_t>(key.file_id);
    return std::hash<std::uint64_t>()(file ^ (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.library_id)) *
                                              0x9E3779B97F4A7C15ull));
  }
};

}  // namespace orvane::domain::organize
