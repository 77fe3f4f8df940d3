#pragma once
// A list frame read without building its items, for the line formats that
// print one member of each item: the frame as the program writes it
// ({"seq":N,"items":[...]}, compact, each object's members in ascending byte
// order), checked as strictly as the general reader checks it. Whatever the
// scan does not know for certain (a \u escape, an exponent, members out of
// order, white space, a member that is not a string) it leaves to the
// general reader, so both give the same items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::cli {

struct ScannedItems {
  std::uint64_t seq = 0;
  std::size_t size() const { return ends.size(); }
  // Item i's member text; none when the item is no object or the member is
  // missing or null.
  std::optional<std::string_view> value(std::size_t i) const {
    if (!present[i]) return std::nullopt;
    const std::size_t begin = i ? ends[i - 1] : 0;
    return std::string_view(texts).substr(begin, ends[i] - begin);
  }
  // The members' texts one after the other, with no text per item: item i's
  // ends at ends[i].
  std::string texts;
  std::vector<std::size_t> ends;
  std::vector<bool> present;
};

// The frame's items into `into`, whose room is kept from frame to frame (a
// long list is hundreds of frames of a megabyte each); false when the line is
// not such a frame, or not one the scan can vouch for, and `into` then holds
// nothing of use.
bool scan_item_frame_into(std::string_view line, std::string_view member, ScannedItems& into);
// The same for an ndjson listing, which prints every item whole: item i's text
// is the item as the frame holds it, given only where it is the very text the
// general writer would print for it (objects only, compact, members rising,
// strings and numbers in the writer's own form); else false.
bool scan_whole_item_frame_into(std::string_view line, ScannedItems& into);

// A single reply as the program writes it, read without building it:
// {"api_version":1,"ok":true,"result":R}, or {"api_version":1,"error":E,
// "ok":false,"result":R} with R not null, the whole line in the general
// writer's own form (as scan_whole_item_frame_into asks of an item: compact,
// every object's members rising, strings and numbers as the writer prints
// them), so that what the general reader would print again is the line's own
// text. The views point into the line.
struct ScannedReply {
  bool ok = true;
  std::string_view frame;   // the line without its trailing white space
  std::string_view error;   // E's text, when not ok
  std::string_view result;  // R's text
  // R's members, in their order, when R is an object: name and value text.
  std::vector<std::pair<std::string_view, std::string_view>> members;
  bool object = false;
};
// False where the general reader must read the line; `into` then holds
// nothing of use.
bool scan_single_reply_into(std::string_view line, ScannedReply& into);
// The items of an array's text (a single reply's "items"), read as the frame
// scans above read a frame's: whole, or the one member `member`.
bool scan_whole_items_into(std::string_view array, ScannedItems& into);
bool scan_member_items_into(std::string_view array, std::string_view member, ScannedItems& into);

// One member of an item object as a table cell takes it: a string's decoded
// text, nothing for null, else the value's JSON text as the item holds it.
struct ItemMember {
  enum class Kind { Text, Null, Json };
  std::string_view key;
  std::string_view value;
  Kind kind = Kind::Null;
};
// The members of `item`, an object in the general writer's form (as
// scan_whole_item_frame_into passes items on), in its order, which is rising
// by key; the decoded texts are kept in `room`, whose earlier contents go.
// False where the scan cannot vouch for the item (not an object, a \u escape,
// an exponent, deep nesting): the general reader must read it.
bool scan_item_members(std::string_view item, std::vector<ItemMember>& members, std::string& room);

// One line of a piped ndjson listing read without building it: the text of
// the first of `keys` that the line's object holds as a string. None where
// the general reader must read the line: no such member, a member "end" or
// "error", or anything the scan cannot vouch for (as above).
std::optional<std::string> scan_piped_item(std::string_view line, const std::vector<std::string>& keys);

// A continuation line of a request as the client writes it,
// {"refs":[...],"more":true|false}, read without building it; false where the
// general reader must read it.
bool scan_refs_line(std::string_view line, std::vector<std::string>& refs, bool& more);

}  // namespace orvane::cli
