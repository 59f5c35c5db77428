// JSON of described records: key order, nulls, times.
#include "platform/json/json.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zeltra::json {
namespace {

using namespace std::chrono;

struct Header {
  std::uint64_t ID = 0;
  std::optional<Time> DeletedAt;
};
BOOST_DESCRIBE_STRUCT(Header, (), (ID, DeletedAt))

struct Block {
  std::string Name;
};
BOOST_DESCRIBE_STRUCT(Block, (), (Name))

struct Item : Header, Block {
  std::int64_t Hours = 0;
  bool On = false;
  std::optional<std::vector<Item>> Items;
  std::vector<std::string> Tags;
  int Twice() const { return 2; }
};
// Twice is described next to the data members, yet the expected texts hold no "Twice" key: a
// described member function must not reach the output.
BOOST_DESCRIBE_STRUCT(Item, (Header, Block), (Hours, On, Items, Tags, Twice))

class JSONTest : public ::testing::Test {
 protected:
  // Times in a zone of its own, so that offsets show.
  void SetUp() override { setZone("XYZ-2"); }
  void TearDown() override { setZone("UTC0"); }
  // TZ names reverse the sign: "XYZ-2" is two hours east of UTC and prints as +02:00, "ABC+7"
  // prints as -07:00. The variable belongs to the whole process and tzset() makes the C library
  // read it again, so TearDown puts UTC back for the tests that follow.
  static void setZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
};

TEST_F(JSONTest, RecordsAreObjectsInFieldOrderWithBasesFirst) {
  Item empty;
  EXPECT_EQ(Line(FromRecord(empty)),
            R"({"ID":0,"DeletedAt":null,"Name":"","Hours":0,"On":false,"Items":null,"Tags":[]})"
            "\n");
  Item full;
  full.ID = 7;
  full.Name = "a\"<b>&\xe2\x80\xa8\xff\xc3\xa9";
  full.Hours = -3;
  full.On = true;
  // Builds a vector of one default Item, so the record nests itself once; the inner Items stays
  // null and ends the recursion.
  full.Items.emplace(1);
  full.Tags = {"x"};
  EXPECT_EQ(
      Line(FromRecord(full)),
      R"({"ID":7,"DeletedAt":null,"Name":"a\"\u003cb\u003e\u0026\u2028\ufffdé","Hours":-3,"On":true,"Items":[)"
      R"({"ID":0,"DeletedAt":null,"Name":"","Hours":0,"On":false,"Items":null,"Tags":[]}],)"
      R"("Tags":["x"]})"
      "\n");
}

TEST_F(JSONTest, TimesAreRFC3339WithFractionsOnlyWhereNotZero) {
  const Time base = sys_days(2026y / December / 20) + 8h + 5min + 9s;
  struct Case {
    Time time;
    std::string text;
  };
  // A default Time prints as year 1 in UTC, whatever the zone. Fractions lose their trailing
  // zeros: 120us is .000120000 and prints as .00012.
  const Case cases[] = {
      {Time{}, "0001-01-01T00:00:00Z"},
      {base, "2026-12-20T10:05:09+02:00"},
      {base + 500ms, "2026-12-20T10:05:09.5+02:00"},
      {base + 120us, "2026-12-20T10:05:09.00012+02:00"},
      {base + 123456789ns, "2026-12-20T10:05:09.123456789+02:00"},
      // The clock's first and last seconds, which it holds only in part.
      {Time::min(), "1677-09-21T02:12:43.145224192+02:00"},
      {Time::max(), "2262-04-12T01:47:16.854775807+02:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatTime(c.time), c.text);
  }
  setZone("UTC0");
  EXPECT_EQ(FormatTime(base), "2026-12-20T08:05:09Z");
  setZone("ABC+7");
  EXPECT_EQ(FormatTime(base), "2026-12-20T01:05:09-07:00");
  Header deleted{.ID = 1, .DeletedAt = base};
  EXPECT_EQ(Line(FromRecord(deleted)), R"({"ID":1,"DeletedAt":"2026-12-20T01:05:09-07:00"})"
                                       "\n");
}

}  // namespace
}  // namespace zeltra::json
