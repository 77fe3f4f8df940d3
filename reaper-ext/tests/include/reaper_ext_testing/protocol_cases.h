/*
 * Pairs request lines with the bytes expected back, as plain data that needs neither a test
 * framework nor a host. refusal_cases() builds the table afresh on each call, so callers share
 * nothing. In protocol_test.cpp one hosted extension gets the requests in table order and the
 * replies are compared byte for byte, which makes key order and spacing in them matter. An entry
 * with an empty reply is matched by its start instead.
 */
#pragma once
// The protocol's request lines and the exact reply each gets from the
// extension. The extension's tests send them through its socket; the
// program's client tests read the same replies through a scripted server.
#include <string>
#include <vector>

namespace orvane::reaper_testing {

// The table below fills this by position, so the order of the fields matters.
struct ProtocolCase {
  std::string name;
  // The line feed is what ends a request on the socket.
  std::string request;  // the line as written, line feed included
  // Empty means that the reply is checked by its start, not that none is expected.
  std::string reply;    // the reply line, line feed included
};

// The cases also pin the order of the checks: JSON, object, "v", supported version, "op", then the
// op's own fields. A drop_arm with both "arm" and "items" wrong is therefore refused for "arm".
inline std::vector<ProtocolCase> refusal_cases() {
  // The strings "1", 1.0 and -1 count as no version at all, while 0 and 2 are read and then
  // refused as unsupported. In drop_point_class, 3000000000 exceeds the largest 32-bit signed
  // integer, 2147483647, but -5 passes the integer check and gets the later reply about the OS.
  // The last entry is no refusal: a send without items succeeds with nothing placed. The "\n"
  // stands outside the raw strings because inside one it would be a backslash and an n.
  return {
      {"empty line", "\n", ""},  // reply begins "not JSON: " (checked by prefix)
      {"array", "[1]\n", R"({"code":"bad_request","message":"the request must be a JSON object","ok":false})" "\n"},
      {"no version", "{}\n", R"({"code":"bad_request","message":"missing protocol version \"v\"","ok":false})" "\n"},
      {"string version", R"({"v":"1","op":"hello"})" "\n",
       R"({"code":"bad_request","message":"missing protocol version \"v\"","ok":false})" "\n"},
      {"float version", R"({"v":1.0,"op":"hello"})" "\n",
       R"({"code":"bad_request","message":"missing protocol version \"v\"","ok":false})" "\n"},
      {"negative version", R"({"v":-1,"op":"hello"})" "\n",
       R"({"code":"bad_request","message":"missing protocol version \"v\"","ok":false})" "\n"},
      {"version 2", R"({"v":2,"op":"hello"})" "\n",
       R"({"code":"unsupported_version","message":"protocol version 2 is not supported (this extension speaks 1); update the Orvane REAPER extension","ok":false})" "\n"},
      {"version before op", R"({"v":2})" "\n",
       R"({"code":"unsupported_version","message":"protocol version 2 is not supported (this extension speaks 1); update the Orvane REAPER extension","ok":false})" "\n"},
      {"version 0", R"({"v":0,"op":"hello"})" "\n",
       R"({"code":"unsupported_version","message":"protocol version 0 is not supported (this extension speaks 1); update the Orvane REAPER extension","ok":false})" "\n"},
      {"no op", R"({"v":1})" "\n", R"({"code":"bad_request","message":"missing \"op\"","ok":false})" "\n"},
      {"op case", R"({"v":1,"op":"Hello"})" "\n",
       R"({"code":"bad_request","message":"unknown op \"Hello\"","ok":false})" "\n"},
      {"op missing", R"({"v":1,"op":"missing"})" "\n",
       R"({"code":"bad_request","message":"unknown op \"missing\"","ok":false})" "\n"},
      {"op test", R"({"v":1,"op":"test"})" "\n",
       R"({"code":"bad_request","message":"unknown op \"test\"","ok":false})" "\n"},
      {"test op disabled", R"({"v":1,"op":"test_x"})" "\n",
       R"({"code":"bad_request","message":"test ops are disabled","ok":false})" "\n"},
      {"send without payload", R"({"v":1,"op":"send"})" "\n",
       R"({"code":"bad_request","message":"send needs a \"payload\" object","ok":false})" "\n"},
      {"send items not array", R"({"v":1,"op":"send","payload":{"items":{}}})" "\n",
       R"({"code":"bad_request","message":"payload.items must be an array","ok":false})" "\n"},
      {"drop_copies arm number", R"({"v":1,"op":"drop_copies","arm":5})" "\n",
       R"({"code":"bad_request","message":"drop_copies needs an \"arm\" string","ok":false})" "\n"},
      {"drop_copies unknown arm", R"({"v":1,"op":"drop_copies","arm":"a1"})" "\n",
       R"({"code":"bad_request","message":"unknown arm \"a1\"","ok":false})" "\n"},
      {"drop_arm arm number", R"({"v":1,"op":"drop_arm","arm":0,"items":{}})" "\n",
       R"({"code":"bad_request","message":"drop_arm \"arm\" must be a short non-empty string","ok":false})" "\n"},
      {"drop_arm items object", R"({"v":1,"op":"drop_arm","items":{}})" "\n",
       R"({"code":"bad_request","message":"drop_arm \"items\" must be an array","ok":false})" "\n"},
      {"drop_point_class fraction", R"({"v":1,"op":"drop_point_class","x":1.5,"y":2})" "\n",
       R"({"code":"bad_request","message":"drop_point_class needs integer \"x\" and \"y\"","ok":false})" "\n"},
      {"drop_point_class too big", R"({"v":1,"op":"drop_point_class","x":3000000000,"y":2})" "\n",
       R"({"code":"bad_request","message":"drop_point_class needs integer \"x\" and \"y\"","ok":false})" "\n"},
      {"drop_point_class valid", R"({"v":1,"op":"drop_point_class","x":-5,"y":7})" "\n",
       R"({"code":"bad_request","message":"drop_point_class is not used on this OS","ok":false})" "\n"},
      {"empty send", R"({"v":1,"op":"send","payload":{"items":[]}})" "\n",
       R"({"failed":[],"ok":true,"placed":0,"warnings":[]})" "\n"},
  };
}

}  // namespace orvane::reaper_testing
