// Offline answers of the bridge.
#include "offline_reply.h"

#include "mcp/handler.h"

namespace orvane::bridge {

std::string_view offline_message(ConnectError error) {
  if (error == ConnectError::Unresolved)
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

std::string unreachable_reply(const nlohmann::json& id, ConnectError error) {
  nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", id},
                        {"error", {{"code", kUnreachable}, {"message", offline_message(error)}}}};
  return out.dump();
}

std::string offline_reply(std::string_view method, const nlohmann::json& id, const nlohmann::json& request,
                          ConnectError error) {
  nlohmann::json result;
  if (method == "initialize") {
    std::string asked;
    auto params = request.find("params");
    if (params != request.end() && params->is_object()) {
      auto v = params->find("protocolVersion");
      if (v != params->end() && v->is_string()) asked = v->get<std::string>();
    }
    // The same table as the program, so the version does not change once it answers.
    result = {{"protocolVersion", std::string(mcp::negotiate_protocol_version(asked))},
              {"capabilities", mcp::server_capabilities()},
              {"serverInfo", {{"name", "orvane-mcp"}, {"version", mcp::kServerVersion}}},
              {"instructions", std::string(mcp::kInstructionsBase)}};
  } else if (method == "ping") {
    result = nlohmann::json::object();
  } else if (method == "tools/list") {
    result = {{"tools", nlohmann::json::array()}};
  } else {
    return unreachable_reply(id, error);
  }
  nlohmann::json out = {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
  return out.dump();
}

}  // namespace orvane::bridge
