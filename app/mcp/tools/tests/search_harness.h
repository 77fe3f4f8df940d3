#pragma once
// The search group's tools through a real McpHandler over a real catalogue:
// core.db with two libraries of ten sounds each, the index built from them,
// and the shared states set-up registers.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "domain_change_events/op_index.h"
#include "domain_change_events_testing/recording_host.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/search_settings.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mcp/catalog.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"
#include "search_index/state.h"
#include "shell/shell.h"

namespace orvane::mcp_tools::testing {

// One tool call's answer: the reply object, or the error.
struct Answer {
  bool ok = false;
  json::Json reply;       // the parsed text of a successful call
  int code = 0;           // the JSON-RPC error code
  std::string message;    // the error message, or a failed call's text
  json::Json data;        // the error's data, or null
};

class SearchToolsTest : public domain::search::testing::CatalogueTest {
 protected:
  SearchToolsTest() {
    add_library(1, "/data/one");
    add_library(2, "/data/two");
    // Library 1: kicks of rising length, ratings 0..4; library 2: rain.
    const char* kick_ucs[] = {"DRUMS - KICK", "DRUMS - KICK", "DRUMS", "  - KICK", "", "", "", "", "", ""};
    for (int i = 1; i <= 10; ++i) {
      std::string name = "Kicks/Kick " + std::to_string(i) + ".wav";
      add_file(1, i, name, ", duration_ms, rating, sample_rate, channels, bit_depth",
               ", " + std::to_string(i * 999) + ", " + std::to_string((i - 1) % 5) + ", 48000, 1, 24");
      if (*kick_ucs[i - 1]) ucs(1, i, kick_ucs[i - 1]);
    }
    for (int i = 1; i <= 10; ++i) {
      add_file(2, i, "Rain/rain " + std::to_string(i) + ".wav", ", duration_ms, rating, sample_rate, channels",
               ", 60000, 5, 44100, 2");
      ucs(2, i, "RAIN - GENERAL");
    }
    registry->manage(std::shared_ptr<infra::database::Db>(db.get(), [](auto*) {}));
    index = std::shared_ptr<search_index::SearchIndexState>(domain::search::testing::DbIndexFeeder(*db).build());
    registry->manage(index);
    registry->manage(std::make_shared<domain::search::McpSearchFieldsState>());
    registry->manage(std::make_shared<domain::search::McpHomeScopeState>());
    registry->manage(history);
    auto deps = std::make_shared<mcp::McpDeps>();
    deps->data_folder = tmp.path();
    deps->catalog = catalog_with_tool_bodies(app);
    deps->op_index_enabled = [this] { return op_index; };
    deps->audio_model_present = [this] { return audio_model; };
    handler = std::make_unique<mcp::McpHandler>(deps);
    handler->handle(json::Json::parse(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"));
  }

  void ucs(int library, int file, const std::string& value) {
    lib(library, "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (" + std::to_string(file) +
                     ", 'ucs', '" + value + "')");
  }

  // Builds the index again from the catalogue and swaps it in, as a rescan does.
  void rebuild_index() {
    auto fresh = domain::search::testing::DbIndexFeeder(*db).build();
    ASSERT_TRUE(search_index::replace_with(*index, std::move(*fresh)));
  }

  // Library 2 inside the organizing folder "Weather"; the operation index
  // on and numbered from the trees as they are now.
  void number_trees() {
    if (!registry->try_get<domain::change_events::OpIndexState>()) {
      core("INSERT INTO organizing_folders (id, name, sort_order, created_at, uuid) VALUES "
           "(7, 'Weather', 0, 0, '" + std::string(kWeatherFolder) + "')");
      core("UPDATE libraries SET parent_folder_id = 7 WHERE id = 2");
      core("INSERT OR REPLACE INTO app_config (key, value) VALUES ('ai_integration_enabled', '1'), "
           "('mcp_op_index_enabled', '1')");
      registry->manage(op_index_state);
    }
    auto inner = op_index_state->inner.lock();
    ASSERT_TRUE(inner);
    ASSERT_TRUE(domain::change_events::rebuild_op_index(*db, **inner));
  }
  // { tree, index } of a node by its identity ("lib#<uuid>", "of#<uuid>", "list#<uuid>").
  json::Json tree_ref(domain::change_events::OpIndexTree tree, const std::string& identity) {
    auto inner = op_index_state->inner.lock();
    const auto& numbers = (*inner)->numbering[static_cast<std::size_t>(tree)].numbers;
    auto it = numbers.find(identity);
    static const char* names[] = {"library", "tag", "collection"};
    return json::Json{{"tree", names[static_cast<std::size_t>(tree)]},
                      {"index", it == numbers.end() ? std::string("?") : std::to_string(it->second)}};
  }
  json::Json library_ref(int library) {
    return tree_ref(domain::change_events::OpIndexTree::Library, "lib#" + domain::search::testing::lib_uuid(library));
  }
  json::Json weather_ref() {
    return tree_ref(domain::change_events::OpIndexTree::Library, "of#" + std::string(kWeatherFolder));
  }
  static constexpr std::string_view kWeatherFolder = "aaaaaaaa-0000-4000-8000-000000000007";

  // A cases table of calls to `tool` that must each be refused with -32602, a
  // message starting with `starts` and the offending text as `input` (null:
  // no data at all).
  struct Refusal {
    json::Json args;
    std::string starts;
    json::Json input;
  };
  void expect_refusals(std::string_view tool, const std::vector<Refusal>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.args.dump());
      Answer a = call(tool, c.args);
      ASSERT_FALSE(a.ok);
      EXPECT_EQ(a.code, mcp::kInvalidParams);
      EXPECT_EQ(a.message.rfind(c.starts, 0), 0u) << a.message;
      if (c.input.is_null()) {
        EXPECT_TRUE(a.data.is_null()) << a.data.dump();
      } else {
        EXPECT_EQ(a.data["input"], c.input);
      }
    }
  }

  Answer call(std::string_view tool, const json::Json& args) {
    json::Json m = json::Json::object();
    m["jsonrpc"] = "2.0";
    m["id"] = ++next_id;
    m["method"] = "tools/call";
    m["params"] = {{"name", tool}, {"arguments", args}};
    auto out = handler->handle(m);
    Answer a;
    if (!out) return a;
    if (out->contains("error")) {
      a.code = (*out)["error"]["code"].get<int>();
      a.message = (*out)["error"]["message"].get<std::string>();
      if ((*out)["error"].contains("data")) a.data = (*out)["error"]["data"];
      return a;
    }
    const auto& result = (*out)["result"];
    std::string text = result["content"][0]["text"].get<std::string>();
    if (result["isError"].get<bool>()) {
      a.code = mcp::kInvalidParams;
      a.message = text;
      return a;
    }
    a.ok = true;
    a.reply = json::Json::parse(text);
    return a;
  }
  Answer call(std::string_view tool, const char* args) { return call(tool, json::Json::parse(args)); }

  // A tool's description as tools/list gives it to the assistant.
  std::string tool_description(std::string_view tool) {
    auto out = handler->handle(json::Json{{"jsonrpc", "2.0"}, {"id", ++next_id}, {"method", "tools/list"}});
    if (out && out->contains("result"))
      for (const auto& t : (*out)["result"]["tools"])
        if (t["name"] == tool) return t["description"].get<std::string>();
    return {};
  }

  // A search that must succeed.
  json::Json search(const char* args) {
    Answer a = call("orvane_search", args);
    EXPECT_TRUE(a.ok) << a.code << " " << a.message;
    return a.reply;
  }

  // The members of a collection in order, as (library, file).
  std::vector<std::pair<int, int>> members(std::uint32_t collection_id) {
    std::vector<std::pair<int, int>> out;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT library_id, file_id FROM list_items WHERE list_id = ?1 ORDER BY position");
      EXPECT_TRUE(stmt);
      (void)stmt->bind(1, static_cast<std::int64_t>(collection_id));
      while (stmt->step().value_or(false)) {
        out.emplace_back(static_cast<int>(stmt->get_i64(0).value_or(-1)), static_cast<int>(stmt->get_i64(1).value_or(-1)));
      }
    });
    return out;
  }
  std::string list_uuid(std::uint32_t list_id) {
    std::string uuid;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare("SELECT uuid FROM lists WHERE id = ?1");
      EXPECT_TRUE(stmt);
      (void)stmt->bind(1, static_cast<std::int64_t>(list_id));
      if (stmt->step().value_or(false)) uuid = stmt->get_text(0).value_or("");
    });
    return uuid;
  }
  std::int64_t count(const std::string& sql) {
    std::int64_t n = -1;
    infra::database::db::with_core(*db, [&](infra::database::Connection& c) {
      auto stmt = c.prepare(sql);
      if (stmt && stmt->step().value_or(false)) n = stmt->get_i64(0).value_or(-1);
    });
    return n;
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  // Headless, and keeps every event the tools send.
  std::shared_ptr<domain::change_events::testing::RecordingHost> host =
      std::make_shared<domain::change_events::testing::RecordingHost>();
  shell::AppHandle app{registry, host};
  std::shared_ptr<search_index::SearchIndexState> index;
  std::shared_ptr<domain::mutation::UndoHistory> history = std::make_shared<domain::mutation::UndoHistory>();
  std::unique_ptr<mcp::McpHandler> handler;
  bool op_index = false;
  bool audio_model = true;  // whether the audio model file is in place
  std::shared_ptr<domain::change_events::OpIndexState> op_index_state =
      std::make_shared<domain::change_events::OpIndexState>(true);
  int next_id = 0;
};

}  // namespace orvane::mcp_tools::testing
