// Condition rows as the assistant's tools publish and read them.
#include "condition_rows.h"

#include <array>
#include <functional>
#include <string_view>

#include "base/quoted_value.h"
#include "mcp/catalog.h"
#include "mcp/tool_args.h"

namespace orvane::mcp_tools {
namespace {

// Publishes the JSON schema of condition rows and checks incoming rows against the same table of
// value kinds. On the way out, the table becomes one record per kind plus the row record that
// refers to them. On the way in, a check for undeclared keys comes first, then each row's field,
// operator and tagged value are read in turn. Checking yields no parsed rows, only success or the
// first error text. The tables and schemas are built on first use and kept for the rest of the
// program.
enum class PayloadKind { Integer, IntegerList, TextList, Flag, Days };

// `kind` drives both payload_node, which publishes the type, and check_payload, which reads it. A
// new PayloadKind needs a case in both.
struct Payload {
  std::string_view key;
  PayloadKind kind;
  std::string_view description;
};

// One kind of value, named by its `type` tag; the schema and the reader are
// both made from this table.
struct ValueKind {
  std::string_view type;
  // The name of the kind's schema record. The reference in `oneOf` and the record itself both take
  // it from here, so they cannot drift apart.
  std::string_view record;
  std::vector<Payload> payload;
};

const std::vector<ValueKind>& value_kinds() {
  using K = PayloadKind;
  // The order here is visible outside: it is the order of the `oneOf` choices and of the names
  // listed in the unknown-type error.
  static const std::vector<ValueKind> kinds = {
      {"number",
       "SmartValueNumber",
       {{"value", K::Integer,
         "An integer (duration in ms, size in bytes, Hz, bits, channels, rating)."}}},
      {"numberList",
       "SmartValueNumberList",
       {{"value", K::IntegerList, "Integers, for in / notIn."}}},
      {"numberRange",
       "SmartValueNumberRange",
       {{"min", K::Integer, "Lower end, included."}, {"max", K::Integer, "Upper end, included."}}},
      {"stringList",
       "SmartValueStringList",
       {{"value", K::TextList, "Format names for fileType; [\"all\"] or [\"ucs\"] for untagged."}}},
      {"boolean", "SmartValueBoolean", {{"value", K::Flag, "For hasLoop."}}},
      {"date", "SmartValueDate", {{"value", K::Integer, "Unix time in milliseconds."}}},
      {"dateRange",
       "SmartValueDateRange",
       {{"min", K::Integer, "Unix time in milliseconds, included."},
        {"max", K::Integer, "Unix time in milliseconds, included."}}},
      {"relativeDays",
       "SmartValueRelativeDays",
       {{"value", K::Days, "Days before the time of evaluation."}}},
  };
  return kinds;
}

// These names go into the schema's `enum`. The array sizes are written out, so adding a name means
// raising the count too.
constexpr std::array<std::string_view, 12> kFields = {
    "sampleRate", "bitDepth", "bitRate", "channels",   "fileType",  "hasLoop",
    "rating",     "duration", "size",    "modifiedAt", "scannedAt", "untagged"};
constexpr std::array<std::string_view, 9> kOperators = {"eq",  "neq", "lt",    "gt",     "lte",
                                                        "gte", "in",  "notIn", "between"};

schema::Node integer() { return schema::Node{{"type", "integer"}, {"format", "int64"}}; }

schema::Node payload_node(PayloadKind kind) {
  switch (kind) {
    case PayloadKind::Integer:
      return integer();
    case PayloadKind::IntegerList:
      return schema::list(integer());
    case PayloadKind::TextList:
      return schema::list(schema::text());
    case PayloadKind::Flag:
      return schema::boolean();
    case PayloadKind::Days:
      // Days are published as an unsigned 32-bit number, unlike the other numeric payloads, which
      // are int64; check_payload reads them with the matching optional_u32.
      return schema::u32();
  }
  return integer();
}

template <std::size_t N>
schema::Node names(const std::array<std::string_view, N>& list) {
  schema::Node out = schema::Node::array();
  for (auto name : list) out.push_back(name);
  return out;
}

std::vector<schema::Record> make_records() {
  schema::Node choices = schema::Node::array();
  for (const auto& kind : value_kinds()) choices.push_back(schema::ref(kind.record));
  schema::Node field = schema::text();
  field["enum"] = names(kFields);
  schema::Node op = schema::text();
  op["enum"] = names(kOperators);
  // The value is a choice of references, one per kind, so the table's eight kinds give eight
  // alternatives.
  schema::Node value{{"oneOf", std::move(choices)}, {"type", "object"}};
  std::vector<schema::Record> out = {
      schema::Record{"SmartConditionRow",
                     "One rule row. Keys other than these are refused.",
                     {schema::req("field", std::move(field), "What the row compares."),
                      schema::req("operator", std::move(op),
                                  "How it compares (see the tool's description for the pairs)."),
                      schema::req("value", std::move(value),
                                  "An object tagged by `type`, with that type's keys only.")}}};
  // Each kind's record starts with a constant `type` tag, followed by its payload keys, all
  // required. numberRange, for example, gets `type`, `min` and `max`. Together with the row
  // record, the eight kinds make nine records.
  for (const auto& kind : value_kinds()) {
    schema::Node tag{{"const", kind.type}, {"type", "string"}};
    schema::Record r{std::string(kind.record), "", {schema::req("type", std::move(tag), "")}};
    for (const auto& p : kind.payload)
      r.fields.push_back(
          schema::req(std::string(p.key), payload_node(p.kind), std::string(p.description)));
    out.push_back(std::move(r));
  }
  return out;
}

// The rows inside a closed record of their own, so the undeclared-key check
// of the tools' arguments answers for them with its own words.
const json::Json& closed_rows_schema() {
  static const json::Json schema = [] {
    // The row schema refers to its records by name, so their bodies have to be present under
    // `$defs` in this root as well.
    schema::Node defs = schema::Node::object();
    for (const auto& r : condition_row_records()) defs[r.name] = schema::record_body(r);
    schema::Node root{{"$defs", std::move(defs)},
                      {"properties", {{"conditions", condition_rows_schema()}}},
                      {"type", "object"}};
    // Dumping and parsing again turns the schema builder's node type into the json type that the
    // key check takes.
    return *mcp::closed_schema(json::Json::parse(root.dump()));
  }();
  return schema;
}

using Reader = std::function<Result<bool, std::string>(const mcp::ArgReader&, std::string_view)>;

// A key that must be there, read by `read` (false: absent, or null, which
// reads as absent).
Result<void, std::string> required(const mcp::ArgReader& r, std::string_view key, const Reader& read) {
  // A value of the wrong type fails inside `read` and is passed on as its own error; the
  // missing-field text is only for a key that was not given. A numberRange with `min` but no `max`
  // passes the first read and then yields "missing field `max`".
  ORVANE_TRY_ASSIGN(bool given, read(r, key));
  if (!given) return unexpected("missing field `" + std::string(key) + "`");
  return {};
}

// Adapts an ArgReader method that returns an optional value to the Reader form. The value is
// dropped and only its presence reported, so one `required` serves integers, lists, texts and
// flags alike.
template <auto Method>
Reader reading() {
  return [](const mcp::ArgReader& r, std::string_view key) -> Result<bool, std::string> {
    ORVANE_TRY_ASSIGN(auto value, (r.*Method)(key));
    return value.has_value();
  };
}

Result<void, std::string> check_payload(const mcp::ArgReader& v, const Payload& p) {
  switch (p.kind) {
    case PayloadKind::Integer:
      return required(v, p.key, reading<&mcp::ArgReader::optional_i64>());
    case PayloadKind::IntegerList:
      return required(v, p.key, reading<&mcp::ArgReader::optional_i64_list>());
    case PayloadKind::TextList:
      return required(v, p.key, reading<&mcp::ArgReader::optional_text_list>());
    case PayloadKind::Flag:
      return required(v, p.key, reading<&mcp::ArgReader::optional_bool>());
    case PayloadKind::Days:
      return required(v, p.key, reading<&mcp::ArgReader::optional_u32>());
  }
  return {};
}

Result<void, std::string> check_value(const mcp::ArgReader& v) {
  // The tag is read first because it decides which payload keys are required.
  ORVANE_TRY_ASSIGN(std::string type, v.text("type"));
  for (const auto& kind : value_kinds()) {
    if (kind.type != type) continue;
    for (const auto& p : kind.payload) ORVANE_TRY(check_payload(v, p));
    // Returns at the first matching kind, so reaching the text below means that no tag matched.
    return {};
  }
  std::string text = "unknown variant `" + quoted_value(type) + "`, expected one of ";
  // The separator is put before each name except the first, giving `number`, `numberList` and so
  // on with no trailing comma.
  for (std::size_t i = 0; i < value_kinds().size(); ++i)
    text += (i ? ", `" : "`") + std::string(value_kinds()[i].type) + "`";
  return unexpected(text);
}

Result<void, std::string> check_row(const mcp::ArgReader& row) {
  // Presence and text type are what is tested for the field and the operator; their names are not
  // compared with kFields or kOperators here. The order of the reads decides the error: an empty
  // row is refused for `field`, not for `operator` or `value`.
  ORVANE_TRY(required(row, "field", reading<&mcp::ArgReader::optional_text>()));
  ORVANE_TRY(required(row, "operator", reading<&mcp::ArgReader::optional_text>()));
  ORVANE_TRY_ASSIGN(auto value, row.optional_record("value"));
  if (!value) return unexpected(std::string("missing field `value`"));
  return check_value(*value);
}

}  // namespace

// The reference stays valid after the call, since the vector is a static built once.
const std::vector<schema::Record>& condition_row_records() {
  static const std::vector<schema::Record> records = make_records();
  return records;
}

schema::Node condition_rows_schema() {
  // The reference resolves only in a schema whose `$defs` also holds condition_row_records, as
  // closed_rows_schema arranges for itself.
  return schema::Node{{"items", schema::ref("SmartConditionRow")}};
}

Result<void, std::string> check_condition_rows(const json::Json& rows) {
  // Anything but an array passes here without an error; this function judges only the rows inside
  // one.
  if (!rows.is_array()) return {};
  const json::Json wrapped{{"conditions", rows}};
  // Undeclared keys are looked for across all rows before any row is read. If the first row lacks
  // `value` and the second has an extra key, the extra key is what gets reported.
  if (auto unknown = mcp::undeclared_field(closed_rows_schema(), &wrapped))
    return unexpected(*unknown);
  // The lookups of the wrapper are the tool's own `conditions`, already read.
  std::optional<std::vector<mcp::ArgReader>> entries;
  {
    // The pause lasts only for this block, so the lookups inside the rows, made below, are outside
    // it. `entries` is declared before the block to outlive it.
    mcp::FieldReadLog::Paused paused;
    ORVANE_TRY_ASSIGN(entries, mcp::ArgReader(&wrapped).optional_record_list("conditions"));
  }
  // Stops at the first bad row, and an empty list passes. The row readers come from a reader over
  // `wrapped`, which lives until the function returns.
  for (const auto& row : entries.value_or(std::vector<mcp::ArgReader>{}))
    ORVANE_TRY(check_row(row));
  return {};
}

}  // namespace orvane::mcp_tools
