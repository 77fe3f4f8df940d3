// The DAW drop link over the extension's socket.
#include "daw/drop_link.h"

#include "base/logging.h"

namespace orvane::daw {
namespace {

namespace ex = domain::export_files;
// Time limit handed to ext_call for a drop request; it covers sending the request and reading the
// reply together.
constexpr int kDropRequestSeconds = 2;
constexpr std::string_view kLog = "orvane::daw";

// Connects a drag and drop to REAPER through the extension's socket. find_host proves that a
// usable extension answers, arm_request builds the items and options without any traffic to it,
// and call sends a finished request to the endpoint kept in the DropHost.
class ExtDropLink final : public ex::DawDropLink {
 public:
  explicit ExtDropLink(DropLinkDeps deps) : deps_(std::move(deps)) {}

  std::optional<ex::DropHost> find_host() override {
    // Having no preferences is treated as having no host, whereas arm_request carries on with an
    // empty object.
    auto prefs = deps_.prefs ? deps_.prefs() : std::nullopt;
    if (!prefs) return std::nullopt;
    // Just the string "none" turns the link off. A missing sendTarget, or one of another type,
    // lets the search go on.
    if (auto t = prefs->find("sendTarget"); t != prefs->end() && t->is_string() && t->get<std::string>() == "none") {
      return std::nullopt;
    }
    std::string launcher = deps_.launcher;
    if (launcher.empty()) {
      auto path = cli_exe_path();
      if (!path) return std::nullopt;
      launcher = *path;
    }
    // The dereference relies on the table behind find_daw_host holding an entry with the id
    // "reaper".
    const std::string endpoint = deps_.endpoint.empty() ? ext_endpoint_name(*find_daw_host("reaper")) : deps_.endpoint;
    auto hello = ext_hello(endpoint, launcher);
    if (!hello) {
      logging::debug(kLog, "DAW 連携: D&D の置き直しの相手を確かめられません (ファイルのドロップのまま): {}",
                     hello.error().text());
      return std::nullopt;
    }
    // The process id is optional in the hello reply but needed for a DropHost, so an extension
    // that leaves it out gives no host.
    if (!hello->host_pid) return std::nullopt;
    return ex::DropHost{endpoint, reaper_track_window_classes(), *hello->host_pid};
  }

  Result<json::Json, std::string> arm_request(const json::Json& items) override {
    json::Json req = json::Json::object();
    req["items"] = items;
    req["rate"] = 1.0;
    auto parsed = parse_send_request(req);
    ORVANE_TRY(parsed);
    auto sounds = deps_.sounds ? deps_.sounds() : nullptr;
    if (!sounds) return unexpected(std::string(kNoDbText));
    auto prefs = deps_.prefs ? deps_.prefs() : std::nullopt;
    auto payload = build_send_payload(*sounds, *parsed, prefs ? *prefs : json::Json::object(), "t-drop-arm");
    if (!payload) return unexpected(payload.error().message);
    const WireJson wire = payload_to_wire(*payload);
    json::Json out = json::Json::object();
    // The payload uses a different JSON type from the result, so each part crosses over as text.
    // Just items and options are passed on.
    out["items"] = json::Json::parse(wire["items"].dump());
    out["options"] = json::Json::parse(wire["options"].dump());
    return out;
  }

  Result<json::Json, std::string> call(const ex::DropHost& host, const json::Json& request) override {
    WireJson wire;
    // dump throws on a string that is not valid UTF-8, which a file name on disk can be.
    try {
      wire = WireJson::parse(request.dump());
    } catch (const std::exception& e) {
      // A drag's item (a path, a name) that is not valid text.
      ExtError unwritable;
      unwritable.kind = ExtError::Kind::Reply;
      unwritable.message = std::string("items を JSON にできません: ") + e.what();
      return unexpected(unwritable.text());
    }
    auto reply = ext_call(host.sock, wire, kDropRequestSeconds);
    if (!reply) return unexpected(reply.error().text());
    auto result = reply->find("result");
    // A successful reply without a result object still counts as success and yields an empty
    // object.
    if (result == reply->end() || !result->is_object()) return json::Json::object();
    return json::Json::parse(result->dump());
  }

 private:
  DropLinkDeps deps_;
};

}  // namespace

const std::vector<std::string>& reaper_track_window_classes() {
  static const std::vector<std::string> classes = {"REAPERTrackListWindow", "REAPERTCPDisplay", "REAPERMCPDisplay"};
  return classes;
}

std::shared_ptr<ex::DawDropLink> make_ext_drop_link(DropLinkDeps deps) {
  return std::make_shared<ExtDropLink>(std::move(deps));
}

}  // namespace orvane::daw
