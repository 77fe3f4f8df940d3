// Reading the DAW preferences by their rules: types, nulls, unknown keys, the
// legacy REAPER folder, and the written order.
#include <gtest/gtest.h>

#include "daw/prefs.h"

namespace orvane::daw {
namespace {

using json::Json;

// Compares the dumped text, not the parsed values, so member order and number form are checked
// too: gapS given as 2 must come back as 2, and -48.5 must keep its fraction.
TEST(DawPrefs, RecordsReadToTheirWrittenForm) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  // A folder of only spaces counts as unset, both in the hosts entry and in the legacy member. So
  // the legacy "/r" fills a configDir of " " but never replaces "/mine", and the surrounding
  // spaces of "  /home/u/REAPER " are trimmed when it moves.
  const std::vector<Case> cases = {
      {"empty", "{}", "{}"},
      {"nulls read as missing", R"({"sendOptions":null,"wholeSendDialog":null,"stripSilence":null})", "{}"},
      {"written order, unknown keys dropped",
       R"({"wholeSendDialog":false,"sendOptions":{"focusReaper":true,"gapS":2,"x":1},"sendTarget":"none","new":1})",
       R"({"sendTarget":"none","sendOptions":{"gapS":2,"focusReaper":true},"wholeSendDialog":false})"},
      {"hosts sorted, other ids kept", R"({"hosts":{"zz":{},"live":{"configDir":"/l"}}})",
       R"({"hosts":{"live":{"configDir":"/l"},"zz":{}}})"},
      {"legacy folder moves", R"({"reaperResourceDir":"  /home/u/REAPER "})",
       R"({"hosts":{"reaper":{"configDir":"/home/u/REAPER"}}})"},
      {"legacy fills a blank folder", R"({"hosts":{"reaper":{"configDir":" "}},"reaperResourceDir":"/r"})",
       R"({"hosts":{"reaper":{"configDir":"/r"}}})"},
      {"a set folder wins", R"({"hosts":{"reaper":{"configDir":"/mine"}},"reaperResourceDir":"/r"})",
       R"({"hosts":{"reaper":{"configDir":"/mine"}}})"},
      {"blank legacy moves nothing", R"({"reaperResourceDir":"  "})", "{}"},
      {"fractions stay", R"({"stripSilence":{"thresholdDb":-48.5,"layout":"close"}})",
       R"({"stripSilence":{"thresholdDb":-48.5,"layout":"close"}})"},
  };
  for (const auto& c : cases) {
    auto read = read_daw_prefs(Json::parse(c.in));
    // Stops at the first unreadable case, because the next line needs a value to dump.
    ASSERT_TRUE(read) << c.name << ": " << read.error();
    EXPECT_EQ(read->dump(), c.out) << c.name;
  }
}

// One bad member spoils the whole record, with nothing salvaged. Null is refused for the record
// itself and for hosts, unlike sendOptions, wholeSendDialog and stripSilence, where it reads as
// missing.
TEST(DawPrefs, AWrongTypeAnywhereMakesTheRecordUnreadable) {
  for (const char* in : {R"(null)", R"([])", R"({"hosts":null})", R"({"sendOptions":{"gapS":"2"}})",
                         R"({"sendTarget":1})", R"({"hosts":{"reaper":{"configDir":5}}})",
                         R"({"stripSilence":[]})", R"({"wholeSendDialog":"yes"})"}) {
    EXPECT_FALSE(read_daw_prefs(Json::parse(in))) << in;
  }
}

}  // namespace
}  // namespace orvane::daw
