// --where fields, matchers, numbers and dates, with the time zones that make
// local days differ from UTC ones.
#include "cli_queries/where_tests.h"
#include "cli_queries/time_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "test_support/log_capture.h"

namespace orvane::cli::queries {
namespace {

using search_index::CompareKind;

// Checks how the text of a --where condition becomes a test on a sound's field. cond() parses the
// text, lookup_where_field finds the field, and the builders make a text, format, flag, UCS or
// number test from it, or an error whose wording is compared. date_test() runs that whole path for
// a date against the fixed kNow. Tests that depend on local time first hold a ZoneScope, because
// TZ belongs to the whole process.
WhereCondition cond(std::string text) {
  auto c = parse_where(text);
  EXPECT_TRUE(c) << text;
  return c ? *c : WhereCondition{};
}

// Sets TZ for one test and puts the old value back afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The value is copied into a string at once, because the pointer from getenv may no longer
    // hold after setenv.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // The C library takes up the new TZ here; not every conversion function rereads it by itself.
    tzset();
  }
  ~ZoneScope() {
    // An empty old_ means TZ was not set at all. It is then removed, since a TZ set to empty text
    // is a different setting from none.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A fixed present, 2027-01-15T08:00:00Z in seconds, so that now-7d gives the same number on every
// run.
constexpr std::int64_t kNow = 1800000000;
constexpr std::int64_t kJan31Utc = 1769817600;  // 2026-01-31T00:00:00Z

// In the result, a is the instant compared with, or the first second of a Between, whose last
// second is b. A refused text is recorded as a failure and gives an empty test.
ValueTest date_test(const std::string& text) {
  auto c = cond(text);
  auto field = lookup_where_field(c.field);
  EXPECT_TRUE(field);
  auto t = build_value_test(c, field->number, kNow);
  EXPECT_TRUE(t) << text << ": " << (t ? "" : t.error().message);
  return t ? *t : ValueTest{};
}

TEST(WhereFields, ResolveNamesAndRefuseOthers) {
  // The word typed and the field found can differ: length comes back as length_s, and producer is
  // read from artist.
  EXPECT_EQ(lookup_where_field("length")->name, "length_s");
  EXPECT_EQ(lookup_where_field("length")->number, NumberMember::Length);
  EXPECT_EQ(lookup_where_field("scanned_at")->number, NumberMember::ScannedAt);
  EXPECT_EQ(lookup_where_field("producer")->source, "artist");
  struct Case {
    const char* name;
    std::string message;
    std::string hint;
  };
  // The three refusals share one code, so the message and hint carry the difference: id and tags
  // point to the way that does the job, input to the list of fields.
  const Case cases[] = {
      {"input", "--where: input is not a field you can use", "run: orvane describe --json (the fields of search sounds are listed there)"},
      {"id", "--where cannot use the field: id", "pass ids as references (<library_uuid>:<file_id>)"},
      {"tags", "--where cannot use the field: tags", "use --tag / --not-tag / --untagged for tags"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = lookup_where_field(c.name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "fieldNotAllowed");
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().hint.value_or(""), c.hint);
  }
}

TEST(WhereText, ComparesFoldedTexts) {
  auto eq = build_text_matcher(cond("name=RAIN.wav"));
  EXPECT_TRUE(text_matches(*eq, "rain.WAV"));
  // A decomposed a-umlaut matches the composed one.
  auto tilde = build_text_matcher(cond("name~\xC3\xA4"));
  EXPECT_TRUE(text_matches(*tilde, "Ba\xCC\x88r.wav"));
  auto ne = build_text_matcher(cond("name!=a"));
  EXPECT_TRUE(text_matches(*ne, "b"));
  // != folds case as well, so "A" counts as equal to "a" and does not match.
  EXPECT_FALSE(text_matches(*ne, "A"));
  auto in = build_text_matcher(cond("name in a,b"));
  EXPECT_TRUE(text_matches(*in, "B"));
  auto refused = build_text_matcher(cond("name<5"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "--where name: the operator < is not supported");
  EXPECT_EQ(refused.error().hint.value_or(""), "name takes = != ~ in");
}

TEST(WhereFormatAndFlags, BuildTheirTests) {
  // The test holds a number for the format, so both spellings in either case have to end in the
  // same one.
  EXPECT_EQ(build_format_test(cond("format=AIF"))->a, 1);
  EXPECT_EQ(build_format_test(cond("format=aiff"))->a, 1);
  // One unknown name refuses the whole list, and the message names only that one: wav is known,
  // ogx is not.
  auto unknown = build_format_test(cond("format in wav,ogx"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "--where format: unknown format: ogx");
  auto tilde = build_format_test(cond("format~wav"));
  ASSERT_FALSE(tilde);
  EXPECT_EQ(tilde.error().hint.value_or(""), "format takes = != in");
  // The operator is already worked in: no means false, and != turns it into true, the flag value
  // the sound must have.
  EXPECT_EQ(*bool_condition_value(cond("loop!=no")), true);
  auto maybe = bool_condition_value(cond("loop=maybe"));
  ASSERT_FALSE(maybe);
  EXPECT_EQ(maybe.error().message, "--where loop: expects true or false, got: maybe");
  auto in = bool_condition_value(cond("loop in true"));
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().message, "--where loop: the operator in is not supported");
}

TEST(WhereUcs, MatchesTheWholeValueOrItsCategory) {
  const std::string stored = "Ambience - Birdsong";
  // The part before " - " is the category and matches by itself, in any case.
  EXPECT_TRUE(*ucs_value_matches(cond("ucs=ambience"), stored));
  EXPECT_TRUE(*ucs_value_matches(cond("ucs=Ambience - Birdsong"), stored));
  EXPECT_TRUE(*ucs_value_matches(cond("ucs in foley,ambience"), stored));
  EXPECT_FALSE(*ucs_value_matches(cond("ucs=x"), "  "));
  // A blank stored value matches neither = nor !=, so a sound without a UCS value is not found by
  // ucs!=x.
  EXPECT_FALSE(*ucs_value_matches(cond("ucs!=x"), ""));
}

TEST(WhereNumbers, ReadUnitsAndRefuseBadValues) {
  auto length = build_value_test(cond("length<2.5"), NumberMember::Length, kNow);
  ASSERT_TRUE(length);
  EXPECT_EQ(length->kind, CompareKind::Lt);
  EXPECT_EQ(length->a, 2500);
  // Seconds to the whole millisecond a sound's length is held in, as every
  // face takes them: 2.01 s is 2010 ms, and a part of a millisecond is not one.
  for (const auto& [text, ms] : {std::pair{"length<=2.01", 2010}, std::pair{"length<=2.0106", 2010},
                                 std::pair{"length<=0.0004", 1}, std::pair{"length<=0", 0}}) {
    // 2.0106 s is 2010.6 ms and is cut to 2010, but 0.0004 s is 0.4 ms and becomes 1, so a length
    // above zero does not turn into 0. 2.01 has no exact binary form, so simply multiplying and
    // cutting could give 2009.
    auto bound = build_value_test(cond(text), NumberMember::Length, kNow);
    ASSERT_TRUE(bound) << text;
    EXPECT_EQ(bound->a, ms) << text;
  }
  auto le = build_value_test(cond("size_bytes<=10"), NumberMember::SizeBytes, kNow);
  EXPECT_EQ(le->kind, CompareKind::Le);
  auto list = build_value_test(cond("channels in 1,2"), NumberMember::Channels, kNow);
  EXPECT_EQ(list->list, (std::vector<std::int64_t>{1, 2}));
  auto negative = build_value_test(cond("length>=-1"), NumberMember::Length, kNow);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message, "--where length: not a valid value: -1");
  auto tilde = build_value_test(cond("bit_depth~24"), NumberMember::BitDepth, kNow);
  ASSERT_FALSE(tilde);
  // The hint follows the mistake: a wrong operator lists the ones the field takes, a wrong value
  // shows how to write one.
  EXPECT_EQ(tilde.error().hint.value_or(""), "bit_depth takes = != < <= > >= in");
  auto words = build_value_test(cond("bit_depth=abc"), NumberMember::BitDepth, kNow);
  ASSERT_FALSE(words);
  EXPECT_EQ(words.error().hint.value_or(""),
            "bit_depth is written as a whole number of bits, for example --where 'bit_depth>=24'");
}

TEST(WhereDates, InstantsWithZonesAreExact) {
  // These texts carry their own zone or count from now, so Tokyo must not move them; reading one
  // as local time would be 32400 seconds off.
  ZoneScope zone("Asia/Tokyo");
  EXPECT_EQ(date_test("modified_at=2026-01-31T12:00:00Z").a, kJan31Utc + 12 * 3600);
  EXPECT_EQ(date_test("modified_at=2026-01-31T12:00:00+09:00").a, kJan31Utc + 3 * 3600);
  EXPECT_EQ(date_test("modified_at=2026-01-31T12:00:00+0900").a, kJan31Utc + 3 * 3600);
  // Instants are whole seconds, so the .75 is dropped.
  EXPECT_EQ(date_test("modified_at=2026-01-31T12:00:00.75Z").a, kJan31Utc + 12 * 3600);
  EXPECT_EQ(date_test("modified_at>=now-7d").a, kNow - 7 * 86400);
}

TEST(WhereDates, DatesAloneAndTimesWithoutZoneAreLocal) {
  ZoneScope zone("Asia/Tokyo");
  const std::int64_t midnight = kJan31Utc - 9 * 3600;  // local midnight in Tokyo
  auto eq = date_test("modified_at=2026-01-31");
  // A date alone stands for the whole local day, from its first second to its last, both included.
  EXPECT_EQ(eq.kind, CompareKind::Between);
  EXPECT_EQ(eq.a, midnight);
  EXPECT_EQ(eq.b, midnight + 86399);
  // < and >= use the day's first second, <= and > its last. A file changed at noon on the 31st is
  // thus matched by <= and >=, and by neither < nor >.
  EXPECT_EQ(date_test("modified_at<2026-01-31").a, midnight);
  EXPECT_EQ(date_test("modified_at<=2026-01-31").a, midnight + 86399);
  EXPECT_EQ(date_test("modified_at>2026-01-31").a, midnight + 86399);
  EXPECT_EQ(date_test("modified_at>=2026-01-31").a, midnight);
  // A time without a zone is read in the same local time as a date alone.
  EXPECT_EQ(date_test("modified_at=2026-01-31 12:00").a, midnight + 12 * 3600);
}

// A file name's stamp is local time; where the zone's offset cannot be had
// (an instant the system cannot convert) it is UTC, and the log says so.
TEST(TimeTexts, FileStampsAreLocalOrSaySoInTheLog) {
  ZoneScope zone("Asia/Tokyo");
  orvane::testing::LogCapture log("debug");
  // Midnight UTC is 09:00 in Tokyo on the same day.
  EXPECT_EQ(local_stamp_text(kJan31Utc), "20260131-090000");
  // Counted before the second call, so the one line found later can only come from that call.
  EXPECT_EQ(log.count("CLI: 現地時刻の差を取れないため、ファイル名の時刻を UTC にします"), 0u);
  const std::int64_t beyond = std::int64_t{100000000000000000};  // past the years the system converts
  // The year is 3168875820, more than the int in the C library's tm can hold, so no local time can
  // be had for it.
  EXPECT_EQ(local_stamp_text(beyond), "31688758200906-094640") << "the UTC time of the instant";
  EXPECT_EQ(log.count("CLI: 現地時刻の差を取れないため、ファイル名の時刻を UTC にします"), 1u) << log.text();
}

TEST(WhereDates, LocalDayAcrossAClockChangeIsItsRealLength) {
  ZoneScope zone("Europe/Berlin");
  // 2026-03-29: clocks go from 02:00 CET to 03:00 CEST; the day has 23 hours.
  const std::int64_t start = 1774742400 - 3600;  // 2026-03-29T00:00 CET = 2026-03-28T23:00Z
  auto eq = date_test("scanned_at=2026-03-29");
  EXPECT_EQ(eq.a, start);
  // The end comes from the next local midnight. Adding 24 hours to the start would take in the
  // first hour of 30 March.
  EXPECT_EQ(eq.b, start + 23 * 3600 - 1);
  // 2026-10-25: back from 03:00 CEST to 02:00 CET; 25 hours.
  const std::int64_t autumn = 1792886400 - 7200;  // 2026-10-25T00:00 CEST
  auto fall = date_test("scanned_at=2026-10-25");
  EXPECT_EQ(fall.a, autumn);
  // Here a fixed 24 hours would lose the day's last hour.
  EXPECT_EQ(fall.b, autumn + 25 * 3600 - 1);
}

TEST(WhereDates, RefusesImpossibleDatesAndWholeDaysWhereAnInstantIsNeeded) {
  ZoneScope zone("Asia/Tokyo");
  // Day 0 and day 32 are refused, and so are 0 and 36501 as the number of days after now-.
  // 2026-02-30 is not in this list because it is accepted and runs into March.
  for (const char* value : {"2026-13-01", "2026-1-0", "26-01-31-1", "2026/01/31", "2026-02-32", "2026-04-00",
                            "now-0d", "now-36501d", "2026-01-31T25:00Z", "2026-01-31T12:00:00:00Z"}) {
    SCOPED_TRACE(value);
    auto c = cond(std::string("modified_at=") + value);
    auto got = build_value_test(c, NumberMember::ModifiedAt, kNow);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, std::string("--where modified_at: not a valid value: ") + value);
  }
  EXPECT_TRUE(build_value_test(cond("modified_at=2028-02-29"), NumberMember::ModifiedAt, kNow));
  // A date alone is a span of 86400 seconds here, while != and in compare single values; with a
  // time it is one instant and is taken.
  auto ne = build_value_test(cond("modified_at!=2026-01-31"), NumberMember::ModifiedAt, kNow);
  ASSERT_FALSE(ne);
  EXPECT_EQ(ne.error().message, "--where modified_at: != takes a date with a time");
  EXPECT_TRUE(build_value_test(cond("modified_at!=2026-01-31T00:00:00Z"), NumberMember::ModifiedAt, kNow));
  auto in = build_value_test(cond("scanned_at in 2026-01-31"), NumberMember::ScannedAt, kNow);
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().message, "--where scanned_at: in takes a date with a time");
  auto list = build_value_test(cond("scanned_at in 2026-01-31T00:00:00Z,2026-02-01T00:00:00Z"), NumberMember::ScannedAt, kNow);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->list, (std::vector<std::int64_t>{kJan31Utc, kJan31Utc + 86400}));
}

// The day is read up to 31 whatever the month: a day past the month's end is
// that many days on, as a date written that way has always been taken.
TEST(WhereDates, ADayPastItsMonthsEndRunsIntoTheNextMonth) {
  ZoneScope zone("Asia/Tokyo");
  struct Case {
    const char* written;
    const char* meant;
  };
  // February 2026 has 28 days, so the 30th is two days on, 2 March, and the 31st is 3 March.
  for (const Case c : {Case{"modified_at<2026-02-30", "modified_at<2026-03-02"}, Case{"modified_at=2026-02-29", "modified_at=2026-03-01"},
                       Case{"scanned_at>=2026-04-31", "scanned_at>=2026-05-01"},
                       Case{"modified_at=2026-02-31T12:00:00Z", "modified_at=2026-03-03T12:00:00Z"}}) {
    SCOPED_TRACE(c.written);
    const ValueTest written = date_test(c.written);
    const ValueTest meant = date_test(c.meant);
    EXPECT_EQ(written.kind, meant.kind);
    EXPECT_EQ(written.a, meant.a);
    // The end is compared too, because = with a date alone gives a span and both its ends have to
    // move.
    EXPECT_EQ(written.b, meant.b);
  }
}

TEST(WhereDates, CivilDayCount) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  // 2026-01-31 is day 20484 from 1970-01-01, and 20484 * 86400 is 1769817600. Days before 1970
  // count down from -1.
  EXPECT_EQ(days_from_civil(2026, 1, 31) * 86400, kJan31Utc);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
}

}  // namespace
}  // namespace orvane::cli::queries
