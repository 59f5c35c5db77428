// The template language over records: fields, methods, control structures,
// functions and the errors they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "platform/html/template.hpp"
#include "platform/store/one.hpp"
#include "records.hpp"

namespace zeltra::html {
namespace {

using testing::SampleTeacher;
using testing::Teacher;

// Runs templates over C++ records and compares both the output and the error text. Most tests go
// through run, which parses into a new Set, executes, and returns what was written along with the
// message, so a failure part way through can be checked from both sides. Tables that must succeed
// go through expectAll, which demands an empty error for each row. Several tests repeat one action
// over the passes of a {{range}} with data that changes between them, because a later pass must
// give the value or error that a first pass would. The last tests cover writers, parse errors, nil
// data and the lifetime of viewed values.
struct Numbers {
  std::int64_t Neg = -3;
  // The largest 64-bit unsigned value, which no signed 64-bit integer can hold. Comparing it with
  // Neg or printing it goes wrong if it is converted to signed on the way.
  std::uint64_t Big = 18446744073709551615ull;
  std::uint8_t Small = 7;
  double Ratio = 0.25;
  bool Yes = true;
  std::string Empty;
  std::vector<int> None;
  // std::map orders by key, so templates meet a, b, c whatever the order here. The zero at c gives
  // a false value at the end, for {{continue}} and for the last assignment to $x.
  std::map<std::string, int> Counts{{"b", 2}, {"a", 1}, {"c", 0}};
  // An empty optional reads as nil: it equals nil, has length 0, is false in {{if}} and sends
  // {{range}} to its {{else}}.
  std::optional<int> Absent;
  // A fixed moment, 1700000000 seconds after the epoch, prints as 2023-11-14 22:13:20 +0000 UTC,
  // so the expected text depends on neither the clock nor the local time zone.
  std::chrono::system_clock::time_point When =
      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
};
BOOST_DESCRIBE_STRUCT(Numbers, (), (Neg, Big, Small, Ratio, Yes, Empty, None, Counts, Absent, When))

struct Rows {
  std::vector<std::string> Names;
};
BOOST_DESCRIBE_STRUCT(Rows, (), (Names))

struct Outcome {
  // Filled on failure too, with what was written before execution stopped.
  std::string out;
  // Empty on success. Parse failures carry a "parse: " prefix, while execution messages are passed
  // on unchanged.
  std::string error;
};

// Takes the data by its static type, so one helper serves every described record in these tests.
template <class T>
Outcome run(std::string_view text, const T& data) {
  Set set;
  if (auto parsed = set.Parse("page.tpl", text); !parsed) {
    return {"", "parse: " + parsed.error().message};
  }
  std::string out;
  // The writer refers to out, so out is declared first and outlives it.
  StringWriter w(out);
  auto done = set.Execute(w, "page.tpl", data);
  // The output is read after Execute has returned, and whether or not it succeeded.
  return {out, done ? "" : done.error().message};
}

// In expectAll want is the complete output; the parse error test uses the same type with want as a
// fragment of the message.
struct Case {
  const char* text;
  const char* want;
};

// The rows share one data object but are parsed separately, so variables and definitions do not
// carry over. The error is compared first, which puts the cause ahead of the wrong output in the
// log.
void expectAll(const std::vector<Case>& cases, const auto& data) {
  for (const Case& c : cases) {
    Outcome o = run(c.text, data);
    EXPECT_EQ(o.error, "") << c.text;
    EXPECT_EQ(o.out, c.want) << c.text;
  }
}

// Inside {{range}} the dot is the element, so the teacher is reached through $ or through a
// variable set before the loop. A piped value becomes the last argument: {{" & " | .FullName}}
// calls FullName with " & ".
TEST(Language, FieldsMethodsAndInheritedMembers) {
  // Initials return "A&L", which shows that method results are escaped by place as fields are:
  // A&amp;L in text and in a path, A%26L in a query. A zero CoordinatorID is false, so {{with}}
  // prints "(7)" for 1A and nothing for 2B.
  expectAll(
      {
          {"{{.ID}} {{.Name}} {{.Surname}} {{.CurrHours}}", "7 Ada Lovelace 18"},
          {"{{range .Classes}}{{.Name}}({{.ID}}) {{end}}", "1A(1) 2B(2) "},
          {"{{range .IsCoordinator}}{{.Name}}{{end}}", "1A"},
          {"{{range $c := .Classes}}{{$c.Name}}:{{range $.GetSubjectsByClassID $c.ID}} "
           "{{.Name}}{{end}};{{end}}",
           "1A: Math Physics;2B: Physics;"},
          {"{{len (.GetSubjectsByClassID 1)}} {{(index .Classes 1).Name}}", "2 2B"},
          {"{{.FullName \", \"}}", "Ada, Lovelace"},
          {"{{\" & \" | .FullName}}", "Ada &amp; Lovelace"},
          {"{{with .Classes}}{{with index . 0}}{{.CoordinatorID}}{{end}}{{end}}", "7"},
          {"{{range .Classes}}{{if eq .CoordinatorID $.ID}}coordinates {{.Name}}{{end}}{{end}}",
           "coordinates 1A"},
          {"{{if .DeletedAt}}deleted{{else}}live{{end}}", "live"},
          {"{{.Initials}} {{.ClassCount}} <a href=\"/t/{{.Initials}}?n={{.ClassCount}}\" "
           "title=\"{{.Initials}}\">",
           "A&amp;L 2 <a href=\"/t/A&amp;L?n=2\" title=\"A&amp;L\">"},
          {"{{range .Classes}}{{$.Initials}}{{$.ClassCount}} {{end}}", "A&amp;L2 A&amp;L2 "},
          {"{{$t := .}}{{range .Classes}}{{$t.Surname}}/{{$t.ID}}/{{$t.CurrHours}} {{end}}",
           "Lovelace/7/18 Lovelace/7/18 "},
          {"{{range $i, $c := .Classes}}{{if $i}}, {{end}}{{$c.Name}}{{with $c.CoordinatorID}}"
           "({{.}}){{end}}{{end}}",
           "1A(7), 2B"},
          {"<a title=\"{{range $c := .Classes}}{{$c.Name}}{{$.Initials}}{{end}}\" "
           "href=\"?c={{range $c := .Classes}}{{$c.Name}}{{$.Initials}}{{end}}\">",
           "<a title=\"1AA&amp;L2BA&amp;L\" href=\"?c=1AA%26L2BA%26L\">"},
      },
      SampleTeacher());
}

TEST(Language, ControlStructures) {
  // {{$x = .}} inside a loop changes the outer variable, so after values 1, 2, 0 it prints 0.
  // {{break}} at key b comes before the value is printed, leaving just the 1 of key a. A dash
  // trims when a space separates it from the content, newlines included; without the space {{-3}}
  // is a number.
  expectAll(
      {
          {"{{range .None}}x{{else}}empty{{end}}", "empty"},
          {"{{range .Absent}}x{{else}}absent{{end}}", "absent"},
          {"{{range $k, $v := .Counts}}{{$k}}={{$v}} {{end}}", "a=1 b=2 c=0 "},
          {"{{range .Counts}}{{.}}{{end}}", "120"},
          {"{{range $i, $e := .Counts}}{{if eq $i \"b\"}}{{break}}{{end}}{{$e}}{{end}}", "1"},
          {"{{range $k, $v := .Counts}}{{if not $v}}{{continue}}{{end}}{{$k}}{{end}}", "ab"},
          {"{{if .Empty}}a{{else if .Neg}}b{{else}}c{{end}}", "b"},
          {"{{if .Empty}}a{{else if .None}}b{{else}}c{{end}}", "c"},
          {"{{with .Empty}}x{{else}}none{{end}} {{with .Ratio}}{{.}}{{end}}", "none 0.25"},
          {"{{with .Empty}}x{{else with .Small}}{{.}}{{end}}", "7"},
          {"{{$x := 1}}{{range .Counts}}{{$x = .}}{{end}}{{$x}}", "0"},
          {"{{$n := len .Counts}}{{$n}}", "3"},
          {"{{/* a comment */}}a {{- /* trimmed */ -}} b", "ab"},
          {"a  {{- .Small -}}  \n b", "a7b"},
          {"{{- .Small}} x {{.Small -}}\n", "7 x 7"},
          {"{{.Neg}} {{-3}}", "-3 -3"},
      },
      Numbers{});
}

// The same classes side by side and through handles that share them, one of which
// holds nothing and reads as the zero record.
struct HeldAndSideBySide {
  std::vector<testing::Class> Plain;
  std::vector<store::One<testing::Class>> Held;
};
BOOST_DESCRIBE_STRUCT(HeldAndSideBySide, (), (Plain, Held))

TEST(Language, RecordsHeldThroughHandlesReadAsRecordsSideBySide) {
  HeldAndSideBySide data;
  // The empty name marks the place where the handle list gets a handle that holds nothing.
  for (const char* name : {"1A", "", "3C"}) {
    testing::Class c;
    c.ID = data.Plain.size() + 1;
    c.Name = name;
    data.Plain.push_back(c);
    data.Held.push_back(*name ? store::One<testing::Class>(c) : store::One<testing::Class>());
  }
  // The loop gave this record ID 2. An empty handle reads as ID 0 with no name, so its
  // side-by-side partner must look the same for the outputs to match.
  data.Plain[1].ID = 0;
  data.Held.push_back(data.Held.front());  // shared with the first
  // The plain list gets a copy instead, which keeps both lists at four entries in the same order:
  // 1A, empty, 3C, 1A.
  data.Plain.push_back(data.Plain.front());
  // LIST is replaced by the field name, so the two runs differ in nothing but the way the records
  // are held.
  for (const char* text : {
           "{{range .LIST}}[{{.ID}} {{.Name}}]{{end}}",
           "{{range $i, $c := .LIST}}{{if $i}}, {{end}}{{$c.Name}}{{end}}",
           "{{range .LIST}}{{if not .ID}}{{break}}{{end}}{{.Name}}{{end}}",
           "{{range .LIST}}{{if not .ID}}{{continue}}{{end}}{{.Name}}{{end}}",
           "{{len .LIST}} {{(index .LIST 2).Name}} {{with index .LIST 1}}{{.ID}}{{end}}",
       }) {
    std::string plain = std::regex_replace(text, std::regex("LIST"), "Plain");
    std::string held = std::regex_replace(text, std::regex("LIST"), "Held");
    Outcome want = run(plain, data);
    Outcome got = run(held, data);
    // Both errors must be empty, or two runs that failed at the same point would count as equal.
    EXPECT_EQ(want.error, "") << text;
    EXPECT_EQ(got.error, "") << text;
    EXPECT_EQ(got.out, want.out) << text;
  }
  // Written out by hand, because the comparisons above would also pass if both lists were read
  // wrongly in the same way.
  EXPECT_EQ(run("{{range .Held}}{{.Name}};{{end}}", data).out, "1A;;3C;1A;");
}

// These functions return operands, not just truth values: {{and 1 0 2}} gives 0, the first false
// one, and {{or 0 "" "x"}} gives "x". {{eq .Small 1 2 7}} is true when the first operand equals
// one of the others. len counts bytes, so "héllo" is 6, and a missing map key gives the zero
// value.
TEST(Language, FunctionsAndTruth) {
  // A bad printf verb or argument shows in the output and is no execution error, so these rows
  // still expect an empty one. Argument widths must be checked at full size: 4294967298 is 2^32 +
  // 2 and would pass as 2 if cut to 32 bits. A width of -3 pads on the right, giving "7  ", and a
  // precision of -1 counts as none given. print puts a space between two operands when neither is
  // a string, hence "1 2a3".
  expectAll(
      {
          {"{{eq .Small 7}} {{eq .Big .Neg}} {{eq .Big 18446744073709551615}}", "true false true"},
          {"{{eq .Small 1 2 7}} {{ne .Small 7}} {{eq \"a\" \"a\"}} {{eq .Absent nil}}",
           "true false true true"},
          {"{{lt .Neg .Small}} {{lt .Small .Neg}} {{le 7 .Small}} {{gt .Big .Neg}} {{ge 1.5 2}}",
           "true false true true false"},
          {"{{lt \"abc\" \"abd\"}} {{lt .Ratio 1}}", "true true"},
          {"{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" \"x\"}} {{or 0 .Empty}}|{{not .Empty}}",
           "0 2 x |true"},
          {"{{len .Counts}} {{len \"héllo\"}} {{len .None}} {{len .Absent}}", "3 6 0 0"},
          {"{{index .Counts \"b\"}} {{index .Counts \"missing\"}} {{.Counts.a}}", "2 0 1"},
          {"{{printf \"%d|%5d|%-4d|%03d|%x|%X|%o|%b\" 42 42 42 7 255 255 8 5}}",
           "42|   42|42  |007|ff|FF|10|101"},
          {"{{printf \"%s|%q|%v|%.2f|%t|%c|%%\" \"a\" \"b\\\"\" .Ratio .Ratio .Yes 65}}",
           "a|&#34;b\\&#34;&#34;|0.25|0.25|true|A|%"},
          // %c and the \u and \U escapes of literals write the character as UTF-8.
          {"{{printf \"%c|%c|%c|%c\" 65 233 8364 128512}}", "A|\u00e9|\u20ac|\U0001F600"},
          {"{{\"\\u00e9\\u20AC\\U0001F600\\x41\"}}", "\u00e9\u20ac\U0001F600A"},
          {"{{printf \"%s %d\" 1 \"x\"}}", "%!s(int=1) %!d(string=x)"},
          {"{{printf \"%d %d\" 1}} {{printf \"%d\" 1 2}}", "1 %!d(MISSING) 1%!(EXTRA int=2)"},
          {"{{printf \"%v %+v\" .Counts .Small}}", "map[a:1 b:2 c:0] +7"},
          // Widths and precisions stop below a million; longer ones are refused
          // whole, and argument widths are checked before they are used.
          {"{{len (printf \"%999999d\" 1)}}", "999999"},
          {"{{printf \"%900000000d\" 1}}", "%!(NOVERB)%!(EXTRA int=1)"},
          {"{{printf \"%5555555555d\" 1}}", "%!(NOVERB)%!(EXTRA int=1)"},
          {"{{printf \"%.900000000f\" 1.5}}", "%!(NOVERB)%!(EXTRA float=1.5)"},
          {"{{printf \"%*d|\" -2147483648 1}}", "%!(BADWIDTH)1|"},
          {"{{printf \"%*d|\" 4294967298 7}}", "%!(BADWIDTH)7|"},
          {"{{printf \"%.*d|\" 1000000 7}}", "%!(BADPREC)7|"},
          {"{{printf \"%*d|%.*d|\" -3 7 -1 8}}", "7  |8|"},
          {"{{print 1 2 \"a\" 3}} {{println \"x\" 1}}", "1 2a3 x 1\n"},
          {"{{.When}}", "2023-11-14 22:13:20 +0000 UTC"},
          {"{{.Big}} {{.Ratio}} {{1e21}} {{100000000.0}}",
           "18446744073709551615 0.25 1e+21 100000000"},
          {"{{if .Yes}}t{{end}}{{if .Absent}}f{{end}}{{if .None}}f{{end}}{{if .Counts}}t{{end}}"
           "{{if 0.0}}f{{end}}{{if .When}}t{{end}}",
           "ttt"},
      },
      Numbers{});
}

TEST(Language, ExecutionErrorsNameTheFileLineAndCause) {
  Teacher failing = SampleTeacher();
  // The record is otherwise the same as t, so the error comes from the method call and not from
  // the data.
  failing.failStore = true;
  struct ErrorCase {
    const char* text;
    const char* want;
    // Points to one of the two local records, which must outlive the table; a row thus picks the
    // healthy or the failing one.
    const Teacher* data;
  };
  Teacher t = SampleTeacher();
  const std::vector<ErrorCase> cases = {
      {"\n{{.Nope}}",
       "page.tpl:2: executing \"page.tpl\" at <{{.Nope}}>: can't evaluate field "
       "Nope in type Teacher",
       &t},
      {"{{range .Classes}}{{.Surname}}{{end}}", "can't evaluate field Surname in type Class", &t},
      {"{{.GetSubjectsByClassID}}", "wrong number of args for GetSubjectsByClassID: want 1 got 0",
       &t},
      {"{{.GetSubjectsByClassID \"x\"}}", "wrong type for value; expected integer; got string", &t},
      {"{{.GetSubjectsByClassID -1}}", "expected an integer in range", &t},
      {"{{range .Classes}}{{$.GetSubjectsByClassID .ID}}{{end}}",
       "error calling GetSubjectsByClassID: store: connection lost", &failing},
      {"{{.Name 1}}", "Name has arguments but cannot be invoked as function", &t},
      {"{{.Name.Foo}}", "can't evaluate field Foo in type string", &t},
      {"{{.DeletedAt.Year}}", "nil value evaluating .Year", &t},
      {"{{index .Classes 5}}", "error calling index: index out of range: 5", &t},
      {"{{eq .Name 1}}", "incompatible types for comparison: string and int", &t},
      {"{{lt .Classes .Classes}}", "invalid type for comparison", &t},
      {"{{range .ID}}{{end}}", "range can't iterate over 7", &t},
      {"{{template \"x\"}}", "page.tpl:1: no such template \"x\"", &t},
      {"{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
       "exceeded maximum template depth", &t},
  };
  for (const ErrorCase& c : cases) {
    Outcome o = run(c.text, *c.data);
    EXPECT_NE(o.error.find(c.want), std::string::npos) << c.text << " -> " << o.error;
  }
}

// Rows that reach records through fields, as an activity reaches its class.
struct Lesson {
  testing::Class Class;
  // When empty it reads as a zero record, so .Held.ID is 0 and gives no error.
  store::One<testing::Class> Held;
  // When empty it is nil, so unlike the handle, reading .Name through it is an error.
  std::optional<testing::Class> Maybe;
};
BOOST_DESCRIBE_STRUCT(Lesson, (), (Class, Held, Maybe))
struct Lessons {
  std::vector<Lesson> Rows;
};
BOOST_DESCRIBE_STRUCT(Lessons, (), (Rows))

TEST(Language, FieldChainsReadTheSameOnEveryPass) {
  Lessons data;
  // Three rows make the same actions run three times, with the odd record in the middle so that a
  // filled one comes both before and after it.
  for (int i = 1; i <= 3; ++i) {
    Lesson l;
    l.Class.ID = i;
    // Row 2 alone has a name that needs escaping, so escaping has to be decided anew on each pass.
    l.Class.Name = i == 2 ? "<2B>" : "C" + std::to_string(i);
    // Row 2 keeps an empty handle and must print 0 and "none", not the values of row 1.
    if (i != 2) l.Held = l.Class;
    l.Maybe = l.Class;
    data.Rows.push_back(l);
  }
  // The inner loop walks the same rows while the outer one is under way, and must print 123 each
  // time without disturbing the outer element.
  EXPECT_EQ(run("{{range .Rows}}{{.Class.Name}}/{{.Held.ID}}/{{if .Held.ID}}held{{else}}none{{end}}"
                "/{{with .Maybe}}{{.Name}}{{end}}/{{range $r := $.Rows}}{{$r.Class.ID}}{{end}};"
                "{{end}}",
                data)
                .out,
            "C1/1/held/C1/123;&lt;2B&gt;/0/none/&lt;2B&gt;/123;C3/3/held/C3/123;");
  // A field of an absent record fails on a later pass as on the first.
  data.Rows[1].Maybe.reset();
  // Row 1 prints C1, then row 2 has no record and stops the loop on its second pass.
  Outcome later = run("{{range .Rows}}{{.Maybe.Name}}{{end}}", data);
  EXPECT_EQ(later.out, "C1");
  // Moves the absent record to the front, so the same failure now happens on the first pass, with
  // nothing written before it.
  std::rotate(data.Rows.begin(), data.Rows.begin() + 1, data.Rows.end());
  Outcome first = run("{{range .Rows}}{{.Maybe.Name}}{{end}}", data);
  EXPECT_EQ(first.out, "");
  EXPECT_NE(later.error.find("nil value evaluating .Name"), std::string::npos) << later.error;
  // The whole messages must match, so the position and action text may not depend on the pass
  // either.
  EXPECT_EQ(later.error, first.error);
}

struct Mixed {
  // Signed, unsigned and string in turn, so one {{eq . 2}} meets a different kind on each pass.
  std::vector<Value> Items{Value::Int(1), Value::Uint(2), Value::String("x")};
};
BOOST_DESCRIBE_STRUCT(Mixed, (), (Items))

TEST(Language, ComparisonsGiveTheSameValueOrErrorOnEveryPass) {
  Outcome o = run("{{range .Items}}{{if eq . 2}}two{{else}}other{{end}} {{end}}", Mixed{});
  // Int 1 differs from 2, Uint 2 equals it despite the other signedness, and "x" cannot be
  // compared, so the third pass writes nothing and fails.
  EXPECT_EQ(o.out, "other two ");
  EXPECT_NE(o.error.find("page.tpl:1: executing \"page.tpl\" at <{{eq . 2}}>: error calling eq: "
                         "incompatible types for comparison"),
            std::string::npos)
      << o.error;
  Lessons data;
  data.Rows.resize(2);
  data.Rows[0].Class.ID = 5;
  // The rows are now opposites: row 1 has an empty handle beside ID 5, row 2 a handle with ID 5
  // beside ID 0.
  data.Rows[1].Held = data.Rows[0].Class;
  // In both rows the IDs differ, giving "!", and the held name is empty, giving "e". {{with eq
  // .Class.ID 5}} prints true for the first row and nothing for the second.
  EXPECT_EQ(run("{{range .Rows}}{{if eq .Held.ID .Class.ID}}={{else}}!{{end}}{{if eq \"\" "
                ".Held.Name}}e{{end}}{{with eq .Class.ID 5}}{{.}}{{end}};{{end}}",
                data)
                .out,
            "!etrue;!e;");
}

// A method that works once and then fails, as a store read may.
struct Flaky {
  std::vector<int> Items{1, 2};
  // Mutable because Word is const, yet has to count its calls.
  mutable int calls = 0;
  std::string Word() const {
    // The first call returns "ok" and later ones throw. The template engine has to turn the
    // exception into an execution error.
    if (++calls > 1) throw std::runtime_error("store: connection lost");
    return "ok";
  }
};
// Methods are listed beside fields; this is how {{$.Word}} can be found by name.
BOOST_DESCRIBE_STRUCT(Flaky, (), (Items, Word))

TEST(Language, AMethodThatFailsOnALaterPassFailsAsOnTheFirst) {
  // Reaches the method both through $ and as the dot inside {{with}}.
  for (const char* text :
       {"{{range .Items}}{{$.Word}}{{end}}", "{{range .Items}}{{with $}}{{.Word}}{{end}}{{end}}"}) {
    // A new Flaky for each text starts the count at 0 again.
    Outcome o = run(text, Flaky{});
    // A result kept from the first pass would show here as "okok".
    EXPECT_EQ(o.out, "ok") << text;
    EXPECT_NE(o.error.find("page.tpl:1: executing \"page.tpl\" at <{{"), std::string::npos)
        << o.error;
    EXPECT_NE(o.error.find("error calling Word: store: connection lost"), std::string::npos)
        << o.error;
  }
}

// Output is not held back until execution succeeds: the missing field is met after the first
// paragraph has gone out, so that paragraph stays and the text after it is not written.
TEST(Language, OutputBeforeAFailureStaysWritten) {
  Outcome o = run("<p>{{.Name}}</p>{{.Nope}}<p>after</p>", SampleTeacher());
  EXPECT_EQ(o.out, "<p>Ada</p>");
  EXPECT_NE(o.error.find("Nope"), std::string::npos);
}

// Takes the bytes as Write gives them and lends no room.
class PlainWriter : public Writer {
 public:
  // Keeps a reference, so the string must outlive the writer.
  explicit PlainWriter(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

TEST(Language, WrittenInLentRoomOrThroughWriteTheBytesAreTheSame) {
  Rows rows;
  // The "<" and ">" in the names make escaped pieces alternate with plain ones throughout the
  // output.
  for (int i = 0; i < 3000; ++i) rows.Names.push_back("name <" + std::to_string(i) + ">");
  const std::string big(40000, 'x');  // larger than any buffer or loan
  // Three shapes: many small pieces, single pieces of 40000 bytes around them, and a failure after
  // all rows, which must leave the same bytes with both writers.
  const std::vector<std::string> texts = {
      "{{range .Names}}<li>{{.}}</li>{{end}}",
      "<p>" + big + "</p>{{range .Names}}{{.}}{{end}}" + big,
      "{{range .Names}}<li>{{.}}</li>{{end}}{{.Nope}}<p>never</p>",
  };
  for (const std::string& text : texts) {
    Set set;
    // Stops here on failure, since executing a template that did not parse would say nothing about
    // the writers.
    ASSERT_TRUE(set.Parse("page.tpl", text));
    std::string lent, written;
    StringWriter lending(lent);
    PlainWriter plain(written);
    auto a = set.Execute(lending, "page.tpl", rows);
    auto b = set.Execute(plain, "page.tpl", rows);
    // The third text is meant to fail, so the test asks for the same result from both writers
    // rather than success.
    EXPECT_EQ(bool(a), bool(b)) << text.substr(0, 40);
    // Ensures that the output is longer than the big string, so two short or empty results cannot
    // pass as equal.
    EXPECT_GT(lent.size(), 40000u);
    // The label is cut to 40 characters, because one of the texts contains the 40000-byte string
    // twice.
    EXPECT_EQ(lent, written) << text.substr(0, 40);
  }
}

TEST(Language, ParseErrorsNameTheFileLineAndWhatWasExpected) {
  // Parsing needs no data, so .X is not checked here, while unknown functions and undefined
  // variables are found at once. A variable declared by {{with}} ends with its {{end}}, which is
  // why the last row rejects $x.
  const std::vector<Case> cases = {
      {"a\n{{if .X}}b",
       "page.tpl:2: expected {{end}} for {{if}} started at line 2; found end of file"},
      {"{{range .X}}{{else}}{{else}}{{end}}", "page.tpl:1: expected {{end}} for {{range}}"},
      {"x\n\n{{.X", "page.tpl:3: unclosed action; expected \"}}\""},
      {"{{end}}", "page.tpl:1: unexpected {{end}}"},
      {"{{.X | }}", "page.tpl:1: missing command after \"|\""},
      {"{{foo .X}}", "page.tpl:1: function \"foo\" not defined"},
      {"{{$x}}", "page.tpl:1: undefined variable \"$x\""},
      {"{{define \"a\"}}x", "page.tpl:1: expected {{end}} for {{define}}"},
      {"{{template .X}}", "expected a quoted template name in template"},
      {"{{if}}{{end}}", "page.tpl:1: missing value for if"},
      {"{{break}}", "{{break}} outside {{range}}"},
      {"{{\"abc}}", "unterminated quoted string"},
      {"{{/* open }}", "unclosed comment"},
      {"{{(.X}}", "unclosed left paren"},
      {"{{.X\"a\"}}", "expected space, \"|\" or \"}}\" after operand"},
      {"{{with $x := 1}}{{end}}{{$x}}", "undefined variable \"$x\""},
  };
  for (const Case& c : cases) {
    Set set;
    auto parsed = set.Parse("page.tpl", c.text);
    // An ASSERT, because error() has a meaning only after a failure; a text that parses ends the
    // test here.
    ASSERT_FALSE(parsed) << c.text;
    const std::string& message = parsed.error().message;
    EXPECT_NE(message.find(c.want), std::string::npos) << c.text << " -> " << message;
  }
}

TEST(Language, NoDataIsNil) {
  Set set;
  ASSERT_TRUE(set.Parse("login", "<p>{{if .}}data{{else}}none{{end}}</p>"));
  std::string out;
  StringWriter w(out);
  // A default Value is nil, which {{if .}} takes as false.
  EXPECT_TRUE(set.Execute(w, "login", Value()));
  EXPECT_EQ(out, "<p>none</p>");
}

// A value views the record, string or list it reads: from a temporary it would
// read freed memory, so ValueOf refuses one at compile time. Kinds it copies may be
// temporaries.
template <class T>
concept ReadableAs = requires(T&& data) {
  // T&& keeps the kind of the argument: const Teacher& asks about a named object, Teacher about a
  // temporary. The refusal has to be visible to overload resolution, as a static_assert in the
  // body of ValueOf would not make this concept false.
  ValueOf(std::forward<T>(data));
};

TEST(Language, ValuesViewOnlyWhatOutlivesThem) {
  static_assert(ReadableAs<const Teacher&>);
  static_assert(ReadableAs<Teacher&>);
  static_assert(!ReadableAs<Teacher>);
  // A const temporary would bind to a const reference parameter, so it has to be refused as well.
  static_assert(!ReadableAs<const Teacher>);
  static_assert(!ReadableAs<std::string>);
  static_assert(!ReadableAs<std::vector<int>>);
  // The optional is refused for what it contains: the string inside would be viewed, and it dies
  // with the temporary.
  static_assert(!ReadableAs<std::optional<std::string>>);
  static_assert(ReadableAs<int>);
  static_assert(ReadableAs<std::chrono::system_clock::time_point>);
  static_assert(ReadableAs<Value>);

  // Execute reads its data before it returns: a temporary is fine there.
  Set set;
  ASSERT_TRUE(set.Parse("page", "{{.Name}}"));
  std::string out;
  StringWriter w(out);
  // The temporary lives until the end of the full expression, and thus until Execute has returned.
  EXPECT_TRUE(set.Execute(w, "page", SampleTeacher()));
  EXPECT_EQ(out, SampleTeacher().Name);
}

}  // namespace
}  // namespace zeltra::html
