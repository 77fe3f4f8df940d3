// Every tool's published input schema and its decoder agree, field by field:
// a required field that is missing, null (read as missing) or of the wrong JSON
// type is refused as a bad argument, an optional one may be left out, a value of the wrong
// type is refused, every enum value the schema lists is taken, and the
// decoder reads no field the schema does not list. Nested records (alone or
// as entries of a list, or each kind of a record tagged by a pinned key) are
// held to the same rules inside valid arguments, and a changing tool refuses
// a key that any of its records does not declare.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "domain_change_events_testing/recording_host.h"
#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp_tools/tool_bodies.h"
#include "test_support/temp_dir.h"

namespace orvane::mcp_tools {
namespace {

using Json = json::Json;

// The JSON kinds a value can be sent as, one sample each.
struct Kind {
  const char* name;
  Json sample;
};
const Kind kKinds[] = {
    {"string", Json("x")},     {"integer", Json(1)},        {"number", Json(1.5)},
    {"boolean", Json(true)},   {"object", Json::object()},  {"array", Json::array()},
};

class ToolArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    auto host = std::make_shared<domain::change_events::testing::RecordingHost>();
    shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
    deps = std::make_shared<mcp::McpDeps>();
    deps->data_folder = data.path();  // the rules tool writes there, never into the working folder
    deps->catalog = catalog_with_tool_bodies(app);
    handler = std::make_unique<mcp::McpHandler>(deps);
  }

  Json tools() {
    auto reply = handler->handle(Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    return reply ? (*reply)["result"]["tools"] : Json::array();
  }

  struct Call {
    bool argument_refused = false;  // refused while the arguments were read
    std::string message;
    std::set<std::string> read;  // the fields the decoder looked up
  };
  Call call(const std::string& tool, const Json& args) {
    Json m = Json::object();
    m["jsonrpc"] = "2.0";
    m["id"] = ++next_id;
    m["method"] = "tools/call";
    m["params"] = {{"name", tool}, {"arguments", args}};
    mcp::FieldReadLog log;
    auto out = handler->handle(m);
    Call c;
    c.read = log.names();
    if (!out) return c;
    if (out->contains("error")) {
      c.message = (*out)["error"]["message"].get<std::string>();
    } else {
      const Json& result = (*out)["result"];
      c.message = result["content"][0]["text"].get<std::string>();
      if (!result["isError"].get<bool>()) return c;
    }
    c.argument_refused = c.message.starts_with(mcp::kDecodeFailurePrefix);
    return c;
  }

  orvane::testing::TempDir data;
  std::shared_ptr<mcp::McpDeps> deps;
  std::unique_ptr<mcp::McpHandler> handler;
  int next_id = 1;
};

// The schema a property stands for once `$ref` and `anyOf` are followed,
// and whether null is one of its choices.
struct Resolved {
  Json schema;
  bool nullable = false;
};
Resolved resolve(const Json& root, const Json& node) {
  Resolved r{node, false};
  if (auto any = node.find("anyOf"); any != node.end()) {
    for (const auto& branch : *any) {
      if (branch.contains("type") && branch["type"] == "null") {
        r.nullable = true;
      } else {
        r.schema = resolve(root, branch).schema;
      }
    }
  }
  if (auto ref = r.schema.find("$ref"); ref != r.schema.end()) {
    const std::string name = ref->get<std::string>().substr(std::string("#/$defs/").size());
    Json merged = root["$defs"][name];
    r.schema = merged;
  }
  if (auto type = node.find("type"); type != node.end() && type->is_array()) {
    for (const auto& t : *type)
      if (t == "null") r.nullable = true;
  }
  // No type at all: any value, null included.
  if (!r.schema.contains("type") && !r.schema.contains("properties")) r.nullable = true;
  return r;
}

std::set<std::string> types_of(const Json& schema) {
  std::set<std::string> out;
  auto type = schema.find("type");
  if (type == schema.end()) return out;
  if (type->is_string()) out.insert(type->get<std::string>());
  if (type->is_array())
    for (const auto& t : *type)
      if (t != "null") out.insert(t.get<std::string>());
  return out;
}

// Whether the schema takes a value of `kind` (a number schema takes integers).
bool takes(const std::set<std::string>& types, const std::string& kind) {
  if (types.empty()) return true;
  if (types.contains(kind)) return true;
  return kind == "integer" && types.contains("number");
}

// A value the schema takes: its first enum value, its minimum, or one of its
// type with the required fields of a record filled in.
Json sample(const Json& root, const Json& node) {
  const Json s = resolve(root, node).schema;
  if (auto c = s.find("const"); c != s.end()) return *c;
  if (auto e = s.find("enum"); e != s.end() && !e->empty()) return (*e)[0];
  if (auto one = s.find("oneOf"); one != s.end() && !one->empty()) return sample(root, (*one)[0]);
  const auto types = types_of(s);
  if (types.contains("object") || s.contains("properties")) {
    Json out = Json::object();
    if (auto req = s.find("required"); req != s.end())
      for (const auto& name : *req) out[name.get<std::string>()] = sample(root, s["properties"][name.get<std::string>()]);
    return out;
  }
  if (types.contains("array")) return Json::array();
  if (types.contains("integer")) return s.contains("minimum") ? s["minimum"] : Json(1);
  if (types.contains("number")) return Json(1.5);
  if (types.contains("boolean")) return Json(true);
  return Json("x");
}

// Every property name anywhere in the schema, nested records included.
void listed_names(const Json& node, std::set<std::string>& out) {
  if (node.is_object()) {
    if (auto props = node.find("properties"); props != node.end() && props->is_object())
      for (const auto& [name, _] : props->items()) out.insert(name);
    for (const auto& [_, v] : node.items()) listed_names(v, out);
  } else if (node.is_array()) {
    for (const auto& v : node) listed_names(v, out);
  }
}

TEST_F(ToolArguments, EveryDecoderAgreesWithItsSchema) {
  const Json listed = tools();
  ASSERT_FALSE(listed.empty());
  for (const auto& tool : listed) {
    const std::string name = tool["name"].get<std::string>();
    const Json& schema = tool["inputSchema"];
    SCOPED_TRACE(name);
    std::set<std::string> required;
    if (auto req = schema.find("required"); req != schema.end())
      for (const auto& r : *req) required.insert(r.get<std::string>());
    const Json props = schema.value("properties", Json::object());
    Json base = Json::object();
    for (const auto& r : required) base[r] = sample(schema, props[r]);

    const bool closed = schema.value("additionalProperties", Json()) == Json(false);
    std::set<std::string> names;
    listed_names(schema, names);
    std::set<std::string> read;
    auto expect = [&](const Json& args, bool refused, const std::string& what) {
      Call c = call(name, args);
      read.insert(c.read.begin(), c.read.end());
      EXPECT_EQ(c.argument_refused, refused)
          << what << " " << args.dump() << (refused ? " was taken; the tool said: " : " was refused: ") << c.message;
    };
    expect(base, false, "the required fields alone");

    // Each field of `record_schema`, placed into the arguments by `place`:
    // the top-level record as given, then every nested record (alone, or
    // as the one entry of a list) inside otherwise valid arguments.
    std::function<void(const Json&, const Json&, const std::function<Json(const Json&)>&, const std::string&)> check;
    check = [&](const Json& record_schema, const Json& record_base, const std::function<Json(const Json&)>& place,
                const std::string& prefix) {
      if (closed) {
        // A changing tool: every record it takes, at any depth, says it is
        // closed and refuses a key it does not declare before anything runs.
        const std::string where = prefix.empty() ? "the arguments" : prefix;
        EXPECT_EQ(record_schema.value("additionalProperties", Json()), Json(false)) << where << " is published open";
        Json typo = record_base;
        typo["take_tops"] = 3;
        Call c = call(name, place(typo));
        // Named by where it is: `take_tops` at the top, `ops[0].take_tops` one level down.
        const std::string named = std::string(mcp::kDecodeFailurePrefix) + "unknown field `";
        EXPECT_TRUE(c.message.starts_with(named) && c.message.find("take_tops`, ") != std::string::npos &&
                    (prefix.empty() || c.message.find("take_tops`") > named.size()))
            << "an undeclared key in " << where << " " << place(typo).dump() << " gave: " << c.message;
      }
      std::set<std::string> needed;
      if (auto req = record_schema.find("required"); req != record_schema.end())
        for (const auto& r : *req) needed.insert(r.get<std::string>());
      const Json fields = record_schema.value("properties", Json::object());
      for (const auto& [field, property] : fields.items()) {
        const std::string key = field;  // named: clang 14 cannot capture a binding
        const std::string label = prefix + key;
        const bool is_required = needed.contains(field);
        const Resolved r = resolve(schema, property);
        const auto types = r.schema.contains("properties") && !r.schema.contains("type")
                               ? std::set<std::string>{"object"}
                               : types_of(r.schema);
        Json without = record_base;
        without.erase(field);
        expect(place(without), is_required, label + " missing");
        Json with_null = record_base;
        with_null[field] = nullptr;
        expect(place(with_null), is_required || !r.nullable, label + " null");
        if (is_required) {
          EXPECT_EQ(call(name, place(with_null)).message, call(name, place(without)).message)
              << label << ": null reads as absent";
        }
        for (const Kind& k : kKinds) {
          if (takes(types, k.name)) continue;
          Json wrong = record_base;
          wrong[field] = k.sample;
          expect(place(wrong), true, label + " as " + k.name);
        }
        if (auto e = r.schema.find("enum"); e != r.schema.end()) {
          for (const auto& value : *e) {
            Json with = record_base;
            with[field] = value;
            expect(place(with), false, label + " = " + value.dump());
          }
        }
        if (auto one = r.schema.find("oneOf"); one != r.schema.end()) {
          // A record tagged by a pinned key: each kind held to its own keys.
          for (const auto& branch : *one) {
            const Resolved kind = resolve(schema, branch);
            check(kind.schema, sample(schema, branch), [&, key](const Json& v) {
              Json with = record_base;
              with[key] = v;
              return place(with);
            }, label + "<" + sample(schema, branch).dump() + ">.");
          }
        } else if (r.schema.contains("properties")) {
          check(r.schema, sample(schema, property), [&, key](const Json& v) {
            Json with = record_base;
            with[key] = v;
            return place(with);
          }, label + ".");
        } else if (auto items = r.schema.find("items"); items != r.schema.end()) {
          const Resolved item = resolve(schema, *items);
          if (item.schema.contains("properties"))
            check(item.schema, sample(schema, *items), [&, key](const Json& v) {
              Json with = record_base;
              with[key] = Json::array({v});
              return place(with);
            }, label + "[].");
        }
      }
    };
    check(schema, base, [](const Json& v) { return v; }, "");
    for (const auto& field : read) EXPECT_TRUE(names.contains(field)) << "the decoder reads `" << field << "`, which the schema does not list";
  }
}

}  // namespace
}  // namespace orvane::mcp_tools
