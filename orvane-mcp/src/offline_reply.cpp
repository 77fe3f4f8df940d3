// Offline answers of the bridge.
#include "offline_reply.h"

#include "mcp/handler.h"

namespace orvane::bridge {
namespace {

// Whatever the request held, its answer is written: text that is not UTF-8
// is replaced, never thrown on.
std::string written(const nlohmann::json& reply) {
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string connect_error_text(const ConnectError& error) {
  if (error.kind == ConnectError::Kind::Unresolved) return "endpoint 未解決 (接続先の情報が無い)";
  return "接続先はあるが確立できず (" + error.reason + ")";
}

std::string_view offline_message(ConnectError::Kind kind) {
  if (kind == ConnectError::Kind::Unresolved)
    return "Orvane に接続できません (接続先の情報が見つかりません)。\n"
           "考えられる原因: Orvane が起動していない / 設定の「AI 連携」が OFF になっている / "
           "通常版とポータブル版の切り替え中 (数秒で回復します)。\n"
           "対処 (ユーザーにお願いする内容): Orvane (通常版またはポータブル版) を起動し、設定の「AI 連携」が ON "
           "であることを確認してから、もう一度お試しください。AI 側で Orvane の起動・複製・設定変更を行わないでください。";
  return "Orvane に接続できません (接続先はありますが、応答が得られませんでした)。\n"
         "考えられる原因: 通常版とポータブル版の切り替え中 (数秒で回復します) / Orvane が終了した直後 / "
         "ポータブル版が同じ PC の通常版に AI 連携を譲っている。\n"
         "対処 (ユーザーにお願いする内容): 数秒待ってからもう一度お試しください。それでも繋がらない場合は、Orvane "
         "が起動していて設定の「AI 連携」が ON であることを確認してください。AI 側で Orvane の起動・複製・設定変更を行わないでください。";
}

std::string unreachable_reply(const nlohmann::json& id, ConnectError::Kind kind) {
  nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", id},
                        {"error", {{"code", kUnreachable}, {"message", offline_message(kind)}}}};
  return written(out);
}

std::string offline_reply(std::string_view method, const nlohmann::json& id, const nlohmann::json& request,
                          const ConnectError& error) {
  nlohmann::json result;
  if (method == "initialize") {
    // The client's own version, whatever it is: the program negotiates when it
    // is reached, and the bridge claims nothing it cannot keep meanwhile.
    nlohmann::json version = "2024-11-05";
    auto params = request.find("params");
    if (params != request.end() && params->is_object()) {
      if (auto v = params->find("protocolVersion"); v != params->end()) version = *v;
    }
    result = {{"protocolVersion", std::move(version)},
              {"capabilities", mcp::server_capabilities()},
              {"serverInfo", {{"name", "orvane-mcp"}, {"version", mcp::kServerVersion}}}};
  } else if (method == "tools/list") {
    result = {{"tools", nlohmann::json::array()}};
  } else {
    return unreachable_reply(id, error.kind);
  }
  nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
  return written(out);
}

}  // namespace orvane::bridge
