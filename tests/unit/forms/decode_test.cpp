/*
 * Checks how posted form values are decoded onto a record that already holds data. The formtest
 * records, described with Boost.Describe, cover scalars, optionals, nested records, lists and
 * shared records. Most tests are tables run by runCases, which decodes each posting onto a fresh
 * loaded() record and compares the whole record and the error text with what is expected. The
 * remaining tests call Decode directly for shared records, hidden fields and the bounds on nesting
 * and growth.
 */
#include "platform/forms/decode.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/one.hpp"

namespace formtest {

using Time = std::chrono::system_clock::time_point;

// The defaulted comparison here and in the records built on it lets runCases compare a whole
// record at once, so a field changed by mistake shows up too.
struct RecordBase {
  std::uint64_t ID = 0;
  Time CreatedAt;
  Time UpdatedAt;
  std::optional<Time> DeletedAt;
  bool operator==(const RecordBase&) const = default;
};
// Boost.Describe reports only what is listed here: a field added to the struct must be added to
// this list as well, and a base to the list in the middle.
BOOST_DESCRIBE_STRUCT(RecordBase, (), (ID, CreatedAt, UpdatedAt, DeletedAt))

struct Credential {
  std::string Name;
  std::string Surname;
  std::string TelephoneNumber;
  bool operator==(const Credential&) const = default;
};
BOOST_DESCRIBE_STRUCT(Credential, (), (Name, Surname, TelephoneNumber))

struct Group : RecordBase {
  std::string Name;
  std::uint64_t CoordinatorID = 0;
  bool operator==(const Group&) const = default;
};
BOOST_DESCRIBE_STRUCT(Group, (RecordBase), (Name, CoordinatorID))

// One field of every kind a form can reach, and one it cannot (Notes).
struct Person : RecordBase, Credential {
  bool Active = false;
  std::int64_t Hours = 0;
  // Narrow types, to check that the range is that of the field: Tiny takes -128 but not 128, and
  // Port below takes 65535 but not 65536.
  std::int32_t Small = 0;
  std::int8_t Tiny = 0;
  std::uint64_t TheBossId = 0;
  std::uint16_t Port = 0;
  std::uint64_t CoordinatorID = 0;
  double Ratio = 0;
  float Weight = 0;
  // Absent until a value converts; an empty posted value leaves it absent.
  std::optional<std::int64_t> Maybe;
  Group Main;
  // Unlike Main, which is part of the record from the start, this one is created by the first name
  // that reaches into it.
  std::optional<Group> Extra;
  std::optional<std::vector<Group>> Classes;
  std::vector<std::string> Tags;
  std::vector<std::int64_t> Numbers;
  std::map<std::string, std::string> Notes;
  bool operator==(const Person&) const = default;
};
// Naming both bases is what lets ID or Surname be reached directly, as well as through
// RecordBase.ID or Credential.Surname.
BOOST_DESCRIBE_STRUCT(Person, (RecordBase, Credential),
                      (Active, Hours, Small, Tiny, TheBossId, Port, CoordinatorID, Ratio, Weight,
                       Maybe, Main, Extra, Classes, Tags, Numbers, Notes))

// A member that hides a field of its block: the block's field comes first.
struct Shadow : Credential {
  std::string Name;
  bool operator==(const Shadow&) const = default;
};
BOOST_DESCRIBE_STRUCT(Shadow, (Credential), (Name))

// Records that hold records of their own kind, as classes hold teachers that
// hold classes.
struct Node : RecordBase {
  std::string Name;
  // A vector may be declared while its element type is still incomplete, which is what allows a
  // Node to hold Nodes; an optional Node could not be a member here.
  std::optional<std::vector<Node>> Children;
};
BOOST_DESCRIBE_STRUCT(Node, (RecordBase), (Name, Children))

// A many-to-many list as the store loads it: records shared through handles.
struct Team : RecordBase {
  std::optional<std::vector<zeltra::store::One<Group>>> Members;
};
BOOST_DESCRIBE_STRUCT(Team, (RecordBase), (Members))

}  // namespace formtest

// A specialization has to be declared before the first use that would instantiate the template for
// this type, so it stands after the records and ahead of the tests.
template <>
struct zeltra::forms::FormNames<formtest::Person> {
  // The field's own name comes first, then the name forms use. The second replaces the first:
  // coordinator_id is found in any case, while CoordinatorID is an invalid path.
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"CoordinatorID", "coordinator_id"}};
};
// Names are declared for each type separately; this one makes main.coordinator_id and
// classes.1.coordinator_id work.
template <>
struct zeltra::forms::FormNames<formtest::Group> {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"CoordinatorID", "coordinator_id"}};
};

namespace zeltra::forms {
namespace {

using formtest::Group;
using formtest::Person;
using formtest::Time;
using std::chrono::seconds;

// A record as loaded before a change form is decoded onto it.
Person loaded() {
  Person p;
  p.ID = 7;
  p.Name = "Ada";
  p.Surname = "Lovelace";
  p.Hours = 18;
  p.Active = true;
  // The old contents show whether a posted list replaces what was there, is added to it or leaves
  // it alone.
  p.Tags = {"old"};
  p.Numbers = {9};
  return p;
}

// The system clock counts from the Unix epoch, so the seconds can be used as they are.
Time at(std::int64_t unixSeconds) {
  return Time{seconds{unixSeconds}};
}

// The posting maps each name to a list of values, since a form may send a name more than once.
struct Case {
  std::string what;
  Values posted;
  std::function<void(Person&)> change;  // what the decode must do to loaded()
  std::string error;                    // empty: no error
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Person got = loaded();
    Person want = loaded();
    // An empty std::function throws when called; a case without a change expects the record to
    // stay as loaded.
    if (c.change) c.change(want);
    auto decoded = Decode(got, c.posted);
    EXPECT_EQ(decoded ? "" : decoded.error().message, c.error) << c.what;
    // Compared after errors as well, so a refused value must leave no trace in the record.
    EXPECT_TRUE(got == want) << c.what;
  }
}

TEST(DecodeTest, NamesAndPaths) {
  // Names match without regard to case, and each dot goes one level down. A record or block named
  // as a whole has no converter, yet an empty value for it is passed over without an error. The
  // messages quote the name with escapes: ED A0 80 would be a surrogate, which UTF-8 does not
  // allow, so its bytes are written out one by one, while C3 A9 is well formed and stays é.
  runCases({
      {"upper case name", {{"NAME", {"x"}}}, [](Person& p) { p.Name = "x"; }, ""},
      {"last value wins", {{"name", {"a", "b"}}}, [](Person& p) { p.Name = "b"; }, ""},
      {"text is untrimmed", {{"Surname", {" a b "}}}, [](Person& p) { p.Surname = " a b "; }, ""},
      {"unknown field", {{"Submit", {"Save"}}}, nullptr, R"(schema: invalid path "Submit")"},
      {"snake case is not another spelling",
       {{"telephone_number", {"1"}}},
       nullptr,
       R"(schema: invalid path "telephone_number")"},
      {"own name of a field",
       {{"TelephoneNumber", {"555"}}},
       [](Person& p) { p.TelephoneNumber = "555"; },
       ""},
      {"through the block",
       {{"Credential.Surname", {"B"}}},
       [](Person& p) { p.Surname = "B"; },
       ""},
      {"through the header block", {{"recordbase.id", {"9"}}}, [](Person& p) { p.ID = 9; }, ""},
      {"header field directly", {{"ID", {"8"}}}, [](Person& p) { p.ID = 8; }, ""},
      {"block named as a whole",
       {{"Credential", {"x"}}},
       nullptr,
       "schema: converter not found for formtest::Credential"},
      {"declared form name hides the own name",
       {{"CoordinatorID", {"3"}}},
       nullptr,
       R"(schema: invalid path "CoordinatorID")"},
      {"declared form name in any case",
       {{"Coordinator_ID", {"3"}}},
       [](Person& p) { p.CoordinatorID = 3; },
       ""},
      {"nested record field", {{"Main.Name", {"G"}}}, [](Person& p) { p.Main.Name = "G"; }, ""},
      {"nested form name",
       {{"main.coordinator_id", {"4"}}},
       [](Person& p) { p.Main.CoordinatorID = 4; },
       ""},
      {"nested embedded header", {{"Main.ID", {"5"}}}, [](Person& p) { p.Main.ID = 5; }, ""},
      {"optional record comes into being",
       {{"Extra.Name", {"E"}}},
       [](Person& p) {
         // The record starts from defaults, so apart from the posted name it equals a new Group.
         p.Extra = Group{};
         p.Extra->Name = "E";
       },
       ""},
      {"nested record named as a whole",
       {{"Main", {"x"}}},
       nullptr,
       "schema: converter not found for formtest::Group"},
      {"nested record named as a whole, empty", {{"Main", {""}}}, nullptr, ""},
      {"path below a scalar", {{"Name.x", {"1"}}}, nullptr, R"(schema: invalid path "Name.x")"},
      {"empty part", {{"Main..Name", {"1"}}}, nullptr, R"(schema: invalid path "Main..Name")"},
      {"trailing dot", {{"Name.", {"1"}}}, nullptr, R"(schema: invalid path "Name.")"},
      {"empty name", {{"", {"1"}}}, nullptr, R"(schema: invalid path "")"},
      {"unreachable kind", {{"Notes", {"1"}}}, nullptr, R"(schema: invalid path "Notes")"},
      {"name quoted with escapes",
       {{"a\"b\n\x01", {"1"}}},
       nullptr,
       R"(schema: invalid path "a\"b\n\x01")"},
      {"bell, vertical tab and ill-formed UTF-8 escaped",
       {{"x\a\v\xed\xa0\x80\xc3\xa9", {"1"}}},
       nullptr,
       R"(schema: invalid path "x\a\v\xed\xa0\x80é")"},
  });
}

TEST(DecodeTest, ListsOfRecords) {
  runCases({
      {"index grows an absent list",
       {{"Classes.1.Name", {"2A"}}},
       [](Person& p) {
         p.Classes = std::vector<Group>(2);
         (*p.Classes)[1].Name = "2A";
       },
       ""},
      {"two elements",
       {{"Classes.0.Name", {"1A"}}, {"classes.1.coordinator_id", {"6"}}},
       [](Person& p) {
         p.Classes = std::vector<Group>(2);
         (*p.Classes)[0].Name = "1A";
         (*p.Classes)[1].CoordinatorID = 6;
       },
       ""},
      {"last index allowed",
       {{"Classes.999.ID", {"1"}}},
       [](Person& p) {
         p.Classes = std::vector<Group>(1000);
         (*p.Classes)[999].ID = 1;
       },
       ""},
      {"index too large",
       {{"Classes.1000.Name", {"x"}}},
       nullptr,
       R"(schema: invalid path "Classes.1000.Name")"},
      {"huge index",
       {{"Classes.99999999999999999999999.Name", {"x"}}},
       nullptr,
       R"(schema: invalid path "Classes.99999999999999999999999.Name")"},
      {"signed index",
       {{"Classes.-1.Name", {"x"}}},
       nullptr,
       R"(schema: invalid path "Classes.-1.Name")"},
      {"not an index",
       {{"Classes.x.Name", {"x"}}},
       nullptr,
       R"(schema: invalid path "Classes.x.Name")"},
      {"list named as a whole",
       {{"Classes", {"x"}}},
       nullptr,
       "schema: converter not found for formtest::Group"},
      {"element named as a whole",
       {{"Classes.0", {"x"}}},
       nullptr,
       "schema: converter not found for formtest::Group"},
      {"index into a list of scalars",
       {{"Tags.0", {"x"}}},
       nullptr,
       R"(schema: invalid path "Tags.0")"},
  });
}

TEST(DecodeTest, ListsOfSharedRecordsAreSetInTheOwnersCopy) {
  Group shared;
  shared.ID = 3;
  shared.Name = "1A";
  formtest::Team team, other;
  // In parentheses this is a count and a value: a list of one element made from the group.
  team.Members.emplace(1, shared);
  // The second owner's list, copied before the decode, must still read 1A after the first owner's
  // record is changed.
  other.Members = team.Members;

  EXPECT_TRUE(
      Decode(team, Values{{"Members.0.Name", {"2B"}}, {"members.2.coordinator_id", {"6"}}}));
  // Index 2 grows the list from one element to three; the one between, which no name mentions, is
  // a record with defaults and can be read like the others.
  ASSERT_EQ(team.Members->size(), 3u);
  EXPECT_EQ((*team.Members)[0]->Name, "2B");
  // The ID survives, so the element was changed in a copy of the old record and not replaced by a
  // blank one.
  EXPECT_EQ((*team.Members)[0]->ID, 3u);
  EXPECT_EQ((*team.Members)[1]->ID, 0u);
  EXPECT_EQ((*team.Members)[2]->CoordinatorID, 6u);
  EXPECT_EQ((*other.Members)[0]->Name, "1A");

  auto whole = Decode(team, Values{{"Members.1", {"x"}}});
  ASSERT_FALSE(whole);
  // The message names the record type, not the handle around it.
  EXPECT_EQ(whole.error().message, "schema: converter not found for formtest::Group");
}

// A single field takes the last value posted, so 5 followed by an empty one leaves Hours at 18. A
// list takes each value that is not empty, and is replaced only if they all convert: 1 and x leave
// Numbers at 9.
TEST(DecodeTest, Values) {
  // 17:04:05.25+02:00 is 15:04:05.25 in UTC, a quarter of a second after 1136214245. The limits at
  // the end are those of a clock that counts nanoseconds in 64 bits. Its first instant is
  // 00:12:43.145224192, but the whole second 00:12:43 already lies before the range, so converting
  // the seconds first and adding the fraction afterwards would overflow on a valid time.
  runCases({
      {"empty leaves the field", {{"Hours", {""}}}, nullptr, ""},
      {"last empty leaves the field", {{"Hours", {"5", ""}}}, nullptr, ""},
      {"integer", {{"Hours", {"40"}}}, [](Person& p) { p.Hours = 40; }, ""},
      {"fraction is not an integer",
       {{"Hours", {"1.5"}}},
       nullptr,
       R"(schema: error converting value for "Hours")"},
      {"minus to unsigned",
       {{"TheBossId", {"-1"}}},
       nullptr,
       R"(schema: error converting value for "TheBossId")"},
      {"optional scalar becomes present", {{"Maybe", {"-3"}}}, [](Person& p) { p.Maybe = -3; }, ""},
      {"optional scalar stays absent when empty", {{"Maybe", {""}}}, nullptr, ""},
      {"unchecked box is not posted, false is",
       {{"Active", {"false"}}},
       [](Person& p) { p.Active = false; },
       ""},
      {"list of scalars replaced, empties skipped",
       {{"Tags", {"a", "", "b"}}},
       [](Person& p) {
         p.Tags = {"a", "b"};
       },
       ""},
      {"list of numbers",
       {{"Numbers", {"1", "-2"}}},
       [](Person& p) {
         p.Numbers = {1, -2};
       },
       ""},
      {"list with a bad element is left",
       {{"Numbers", {"1", "x"}}},
       nullptr,
       R"(schema: error converting value for "Numbers")"},
      {"list of empty values is left", {{"Tags", {"", ""}}}, nullptr, ""},
      {"date-time",
       {{"CreatedAt", {"2006-01-02T15:04:05Z"}}},
       [](Person& p) { p.CreatedAt = at(1136214245); },
       ""},
      {"date-time with offset and fraction",
       {{"UpdatedAt", {"2006-01-02T17:04:05.25+02:00"}}},
       [](Person& p) { p.UpdatedAt = at(1136214245) + std::chrono::milliseconds{250}; },
       ""},
      {"optional date-time",
       {{"DeletedAt", {"2006-01-02t15:04:05z"}}},
       [](Person& p) { p.DeletedAt = at(1136214245); },
       ""},
      {"impossible date",
       {{"CreatedAt", {"2006-02-29T00:00:00Z"}}},
       nullptr,
       R"(schema: error converting value for "CreatedAt")"},
      {"date-time without zone",
       {{"CreatedAt", {"2006-01-02T15:04:05"}}},
       nullptr,
       R"(schema: error converting value for "CreatedAt")"},
      {"date-time with a blank",
       {{"CreatedAt", {"2006-01-02 15:04:05Z"}}},
       nullptr,
       R"(schema: error converting value for "CreatedAt")"},
      {"date-time beyond the clock's range",
       {{"CreatedAt", {"9999-12-31T23:59:59Z"}}},
       nullptr,
       R"(schema: error converting value for "CreatedAt")"},
      {"date-time before the clock's range",
       {{"DeletedAt", {"1600-01-01T00:00:00Z"}}},
       nullptr,
       R"(schema: error converting value for "DeletedAt")"},
      // The clock's first and last seconds hold only part of a second.
      {"the clock's last instant",
       {{"CreatedAt", {"2262-04-11T23:47:16.854775807Z"}}},
       [](Person& p) { p.CreatedAt = Time::max(); },
       ""},
      {"just after the clock's last instant",
       {{"CreatedAt", {"2262-04-11T23:47:16.854775808Z"}}},
       nullptr,
       R"(schema: error converting value for "CreatedAt")"},
      {"the clock's first instant",
       {{"CreatedAt", {"1677-09-21T00:12:43.145224192Z"}}},
       [](Person& p) { p.CreatedAt = Time::min(); },
       ""},
      {"just before the clock's first instant",
       {{"CreatedAt", {"1677-09-21T00:12:43.145224191Z"}}},
       nullptr,
       R"(schema: error converting value for "CreatedAt")"},
  });
}

// One bad name does not stop the others from being set. The message quotes a single error and
// counts the rest, with "error" for one more and "errors" for two.
TEST(DecodeTest, ErrorsAreCombinedAndDecodingGoesOn) {
  runCases({
      {"one good, one bad",
       {{"Bogus", {"1"}}, {"Name", {"x"}}},
       [](Person& p) { p.Name = "x"; },
       R"(schema: invalid path "Bogus")"},
      {"two errors",
       {{"A", {"1"}}, {"Hours", {"x"}}},
       nullptr,
       R"(schema: invalid path "A" (and 1 other error))"},
      {"three errors",
       {{"A", {"1"}}, {"B", {"1"}}, {"Hours", {"x"}}, {"Surname", {"S"}}},
       [](Person& p) { p.Surname = "S"; },
       R"(schema: invalid path "A" (and 2 other errors))"},
  });
}

TEST(DecodeTest, ScalarConversions) {
  struct Conversion {
    const char* field;
    const char* text;
    std::function<void(Person&)> change;  // nullptr: the text does not convert
  };
  // Signed integers take a leading plus, unsigned ones do not. Leading zeros do not make a number
  // octal, so 007 is 7. For booleans "on" is accepted but "off" is not, and mixed case such as
  // tRUE fails. Numbers too large for the type fail rather than becoming infinite: 1e400 is beyond
  // a double, whose largest value is about 1.8e308, and 1e39 is beyond a float, which ends near
  // 3.4e38.
  const Conversion conversions[] = {
      {"Active", "on", [](Person& p) { p.Active = true; }},
      {"Active", "1", [](Person& p) { p.Active = true; }},
      {"Active", "t", [](Person& p) { p.Active = true; }},
      {"Active", "T", [](Person& p) { p.Active = true; }},
      {"Active", "TRUE", [](Person& p) { p.Active = true; }},
      {"Active", "true", [](Person& p) { p.Active = true; }},
      {"Active", "True", [](Person& p) { p.Active = true; }},
      {"Active", "0", [](Person& p) { p.Active = false; }},
      {"Active", "f", [](Person& p) { p.Active = false; }},
      {"Active", "F", [](Person& p) { p.Active = false; }},
      {"Active", "FALSE", [](Person& p) { p.Active = false; }},
      {"Active", "false", [](Person& p) { p.Active = false; }},
      {"Active", "False", [](Person& p) { p.Active = false; }},
      {"Active", "off", nullptr},
      {"Active", "yes", nullptr},
      {"Active", "tRUE", nullptr},
      {"Active", " true", nullptr},
      {"Hours", "+5", [](Person& p) { p.Hours = 5; }},
      {"Hours", "-0", [](Person& p) { p.Hours = 0; }},
      {"Hours", "007", [](Person& p) { p.Hours = 7; }},
      {"Hours", "-9223372036854775808", [](Person& p) { p.Hours = INT64_MIN; }},
      {"Hours", "9223372036854775808", nullptr},
      {"Hours", "+-5", nullptr},
      {"Hours", "--5", nullptr},
      {"Hours", "+", nullptr},
      {"Hours", " 5", nullptr},
      {"Hours", "5 ", nullptr},
      {"Hours", "0x10", nullptr},
      {"Hours", "1e3", nullptr},
      {"Small", "2147483647", [](Person& p) { p.Small = 2147483647; }},
      {"Small", "2147483648", nullptr},
      {"Small", "-2147483648", [](Person& p) { p.Small = INT32_MIN; }},
      {"Tiny", "-128", [](Person& p) { p.Tiny = -128; }},
      {"Tiny", "128", nullptr},
      {"TheBossId", "18446744073709551615", [](Person& p) { p.TheBossId = UINT64_MAX; }},
      {"TheBossId", "18446744073709551616", nullptr},
      {"TheBossId", "+1", nullptr},
      {"Port", "65535", [](Person& p) { p.Port = 65535; }},
      {"Port", "65536", nullptr},
      {"Ratio", "1.5", [](Person& p) { p.Ratio = 1.5; }},
      {"Ratio", ".5", [](Person& p) { p.Ratio = 0.5; }},
      {"Ratio", "5.", [](Person& p) { p.Ratio = 5; }},
      {"Ratio", "+2", [](Person& p) { p.Ratio = 2; }},
      {"Ratio", "-2.5E-2", [](Person& p) { p.Ratio = -0.025; }},
      {"Ratio", "1e3", [](Person& p) { p.Ratio = 1000; }},
      {"Ratio", "1e400", nullptr},
      {"Ratio", "inf", nullptr},
      {"Ratio", "NaN", nullptr},
      {"Ratio", "0x1p3", nullptr},
      {"Ratio", "1e", nullptr},
      {"Ratio", "e3", nullptr},
      {"Ratio", ".", nullptr},
      {"Ratio", "1,5", nullptr},
      {"Weight", "2.25", [](Person& p) { p.Weight = 2.25f; }},
      {"Weight", "1e39", nullptr},
  };
  std::vector<Case> cases;
  for (const Conversion& c : conversions) {
    // The missing change decides the expected error, so a row needs no message of its own: Hours
    // with 0x10 expects the conversion error that names "Hours".
    std::string error =
        c.change ? "" : "schema: error converting value for \"" + std::string(c.field) + "\"";
    cases.push_back({std::string(c.field) + "=" + c.text, {{c.field, {c.text}}}, c.change, error});
  }
  runCases(cases);
}

TEST(DecodeTest, BlockFieldsComeBeforeTheRecordsOwn) {
  formtest::Shadow s;
  ASSERT_TRUE(Decode(s, {{"Name", {"x"}}}));
  // The qualified name reaches the block's field, which the record's own Name hides; the posted
  // value must land there, and the own one stays empty.
  EXPECT_EQ(s.Credential::Name, "x");
  EXPECT_EQ(s.Name, "");
}

TEST(DecodeTest, NestingAndGrowthOfListsAreBounded) {
  // Each level adds two parts and the final Name one more: nested(2) is
  // Children.0.Children.0.Name, five parts.
  auto nested = [](int levels) {
    std::string name;
    for (int i = 0; i < levels; ++i) name += "Children.0.";
    return name + "Name";
  };
  formtest::Node deep;
  EXPECT_TRUE(Decode(deep, {{nested(7), {"x"}}}));    // 15 parts
  auto tooDeep = Decode(deep, {{nested(8), {"x"}}});  // 17 parts
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().message, "schema: invalid path \"" + nested(8) + "\"");

  // Each name adds 1,001 elements; the tenth would pass 10,000 in all.
  Values posted;
  // Children.k adds one element and its inner list 1,000. Nine names make 9,009, and the tenth
  // would reach 10,010. k stays a single digit, so Children.9 is last in text order as well as by
  // number.
  for (int k = 0; k < 10; ++k)
    posted["Children." + std::to_string(k) + ".Children.999.Name"] = {"x"};
  formtest::Node wide;
  auto tooMany = Decode(wide, posted);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message, R"(schema: invalid path "Children.9.Children.999.Name")");
  // The outer list did grow for the tenth name, as one more element still fitted; the growth
  // refused is that of the inner list.
  EXPECT_EQ(wide.Children->size(), 10u);
  EXPECT_EQ((*wide.Children)[8].Children->size(), 1000u);
  const auto& refused = (*wide.Children)[9].Children;
  // Whether the refused list was created empty or not at all is left open; it must hold no
  // elements.
  EXPECT_TRUE(!refused || refused->empty());
}

}  // namespace
}  // namespace zeltra::forms
