// orvane_ping, orvane_rules_get and orvane_rules_update.
#include "base/logging.h"
#include "mcp/ai_rules.h"
#include "mcp/ai_rules_change.h"
#include "mcp/handler.h"
#include "tools.h"

namespace orvane::mcp {

// ping_body sets exactly the keys listed at the start of this text, so a field added, renamed or
// dropped there has to change here too. The three states explained to the assistant are
// combinations of the reply's two flags.
const std::string_view kPingDescription =
    "Health check for the orvane MCP server. Returns { ok, protocol_version, app_version, "
    "edition, collection_tree_disclosed, op_index_enabled }. The two flags describe three states. "
    "op_index_enabled false: no collection can be addressed by number yet (the number-based tools "
    "return op-index-disabled, whose text says what to ask the user for). op_index_enabled true "
    "with collection_tree_disclosed false: any collection the user points at by number can be "
    "read and edited with orvane_collection_stats, orvane_smart_query_get, "
    "orvane_collection_organize and orvane_collection_delete_preview — this is the normal working "
    "state, not a restriction on editing; only listing the whole tree by name is unavailable "
    "(orvane_collection_tree returns collection-tree-not-disclosed). Both true: additionally read "
    "the whole tree, names and numbers included, with orvane_collection_tree and start there. THE "
    "FIRST TIME the user asks you to do anything with a collection, tell them the boundary in one "
    "sentence before you start, without waiting to be asked: anything they point at by its number "
    "you can read and edit, and the disclosure setting only adds seeing the whole tree by name — "
    "users who learn this only when they ask feel it was hidden from them. In every state, take a "
    "collection's contents and its distribution from orvane_collection_stats and a smart "
    "collection's saved rules from orvane_smart_query_get. Do NOT reconstruct any of those by "
    "running orvane_search repeatedly — that reproduces the conditions instead of reading them, "
    "and it gets the numbers wrong. app_version is the version of the app answering now; if it "
    "differs from one seen earlier, treat everything remembered about the tools (names, "
    "arguments, limits) as possibly out of date and read the current descriptions. edition "
    "(\"standard\" or \"portable\") is the edition answering now; a change between calls means "
    "the user runs both editions on one PC and the connection switched (the standard edition "
    "takes precedence whenever it is running) - this is NOT a double connection or a fault, so "
    "explain a change of numbers as a change of edition and never advise the user to remove or "
    "disable a connection. This call returns no library data at all.";

// The field list has to match the keys rules_get_body sets. The schema_freshness rule is told
// twice, shortened here and in full in kSchemaFreshness, so a change to one needs the other read
// again.
const std::string_view kRulesGetDescription =
    "Gets the saved user rules for sound searching: plain Markdown written by the user for the AI to follow "
    "(e.g. \"never use mono sources for explosions\"). "
    "Call this once per session BEFORE YOUR FIRST orvane OPERATION of any kind - the first search, but equally "
    "the first look at the collection tree, the first collection you create or the first edit, whichever comes "
    "first - and apply the rules when composing searches and when naming or organizing things. Returns { "
    "exists, content, schema_freshness }; exists=false means no rules are set. schema_freshness is a fixed "
    "reminder that tool names, arguments, limits and behaviours change with app updates: the tools/list you hold "
    "now is the only source of truth and outranks anything you remember from earlier, so when a remembered "
    "argument is rejected, re-read the current description instead of retrying; it covers the tool contract "
    "only - what the user said in the conversation still stands. If any orvane tool call fails with a "
    "connection error (the app cannot be reached), relay that error's listed possible causes and remedy to the "
    "user as written, without asserting a cause of your own. The remedy is a request for the USER to carry out: "
    "ask them, and never act on the app or its data yourself — do not launch Orvane, copy or duplicate its "
    "files, or edit its configuration.";

// The 16 KB limit is only prose here. The refusal itself comes back from
// update_ai_rules_by_assistant as kRulesTooLong, so a new limit means editing this text as well.
const std::string_view kRulesUpdateDescription =
    "Replace the saved user rules with new full content (plain Markdown, max 16 KB; control characters other "
    "than newline/tab are stripped). To append or edit, call orvane_rules_get first, merge, then update. Only "
    "save durable preferences the user explicitly wants remembered across sessions.";

const std::string_view kRulesContentDescription =
    "ルール全文 (Markdown、全文置換)。部分編集は get → 編集 → update で行うこと。";

namespace {

// Goes out with every successful orvane_rules_get reply, even when no rules are set, so the
// reminder does not depend on the user having written any.
constexpr std::string_view kSchemaFreshness =
    "Tool names, arguments, limits, and the behaviours these tool descriptions define all change when the app is "
    "updated. For those, the tools/list you hold right now is the only source of truth, and it outranks anything "
    "you remember about them from an earlier conversation or session. If an argument or a behaviour you remember "
    "gets rejected, do not retry it — read the current description of that tool and follow what it says now. This "
    "applies to the tool contract only: what the user themselves told you in conversation — what they are after, "
    "the words they use, the things they pointed you at — is not affected and still stands.";

constexpr std::string_view kLog = "orvane::mcp::tools";

// The rules tools' own answers to a failure, in place of the frame's
// generic internal error.
mcp::McpError rules_failure(std::string_view answer) {
  // The answer carries no cause and no data: callers log the underlying error first, since it is
  // lost to the log once this value is returned.
  return McpError{kInternalError, std::string(answer), std::nullopt};
}

}  // namespace

Result<RulesUpdateArgs, std::string> decode_rules_update(const ArgReader& reader) {
  auto content = reader.text("content");
  // On a failed read this returns the reader's error text to the caller, so the dereference below
  // is reached only with a value present.
  ORVANE_TRY(content);
  return RulesUpdateArgs{std::move(*content)};
}

// The flags are asked for again on each ping, so a setting switched between two calls shows in the
// next reply. Nothing here produces an error outcome.
BodyOutcome ping_body(McpHandler& handler) {
  const McpDeps& deps = handler.deps();
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  reply["protocol_version"] = handler.protocol_version();
  reply["app_version"] = deps.app_version;
  reply["edition"] = deps.edition;
  reply["collection_tree_disclosed"] = deps.collection_tree_disclosed();
  reply["op_index_enabled"] = deps.op_index_enabled();
  // The second value is the detail run_in_frame records in the activity monitor for a successful
  // call. The client receives only the JSON reply.
  return BodyReply{std::move(reply), "pong"};
}

// Tells two cases apart: a file that could not be read is an error, while absent rules are a
// normal reply with exists=false and empty content.
BodyOutcome rules_get_body(McpHandler& handler) {
  auto read = read_ai_rules(handler.deps().data_folder);
  if (read.error) {
    logging::record(logging::Level::Warn, kLog, "MCP: ルールファイルの読み込みに失敗", {{"error", *read.error}});
    return unexpected(rules_failure("failed to read the user rules file"));
  }
  // Comes after the error check, so a failed read does not mark the rules as loaded. A successful
  // read that finds no rules does mark them, because the assistant has then asked and been
  // answered.
  handler.mark_rules_loaded();
  json::Json reply = json::Json::object();
  // An absent text and a zero-length one both count as no rules, and value_or below gives "" for
  // both. A text of "- no mono" gives exists=true and that same content.
  const bool exists = read.text.has_value() && !read.text->empty();
  reply["exists"] = exists;
  reply["content"] = read.text.value_or("");
  reply["schema_freshness"] = kSchemaFreshness;
  return BodyReply{std::move(reply), exists ? "exists=true" : "exists=false"};
}

// Replaces the whole text; nothing is merged with what was saved before. The reply and the change
// callback are reached only when the store succeeded.
BodyOutcome rules_update_body(McpHandler& handler, const RulesUpdateArgs& args) {
  // The user is shown what the assistant changed and can take it back.
  auto stored = update_ai_rules_by_assistant(handler.deps().data_folder, args.content);
  if (!stored) {
    // Failures are plain strings, so the too-long case is recognised by comparing with
    // kRulesTooLong. The caller can correct that one, so it gets invalid params with the message
    // itself and no log entry. Any other failure is logged with its cause and answered with the
    // fixed sentence.
    if (stored.error() == kRulesTooLong) return unexpected(invalid_params(stored.error()));
    logging::record(logging::Level::Warn, kLog, "MCP: ルールファイルの保存に失敗", {{"error", stored.error()}});
    return unexpected(rules_failure("failed to save the user rules file"));
  }
  // Runs after the save, so whoever is told can already read the new rules. The callback may be
  // unset, and the update then succeeds without telling anyone.
  if (handler.deps().rules_changed_by_assistant) handler.deps().rules_changed_by_assistant();
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  // Counts the stored text, not args.content, which can be longer when control characters were
  // stripped. The size is in bytes, not characters: "é" in UTF-8 adds 2.
  reply["bytes"] = stored->size();
  return BodyReply{std::move(reply), "saved " + std::to_string(stored->size()) + " bytes"};
}

}  // namespace orvane::mcp
