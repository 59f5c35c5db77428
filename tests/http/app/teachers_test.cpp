// The teacher pages and the teacher link requests of the real server, over HTTP,
// against the test database: what each answers and what it leaves in the tables.
#include "config/settings.hpp"
#include "http/app/app_client.hpp"
#include "orm/records.hpp"
#include "support/test_database.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace zeltra::testing {
namespace {

using orm::Activity;
using orm::Class;
using orm::Subject;
using orm::Teacher;

const std::string kDatabase(config::kDBName);

class AppTeachers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::DB::Open(DataSource(kDatabase));
    ASSERT_TRUE(std::holds_alternative<store::DB>(opened));
    db_ = std::get<store::DB>(opened);
    for (const char* table : {"teachers", "classes", "subjects", "activities", "issues",
                              "teacher_classes", "teacher_subjects"}) {
      ASSERT_FALSE(db_.Exec(std::string("DELETE FROM ") + table).Err()) << table;
    }
  }

  template <class R>
  R make(R record) {
    auto done = db_.Create(record);
    EXPECT_FALSE(done.Err()) << done.Err()->message;
    return record;
  }
  Teacher teacher(std::string name, std::string surname, std::int64_t hours = 18) {
    Teacher t;
    t.Name = std::move(name);
    t.Surname = std::move(surname);
    t.Hours = hours;
    return make(std::move(t));
  }
  Class schoolClass(std::string name) {
    Class c;
    c.Name = std::move(name);
    return make(std::move(c));
  }
  Subject subject(std::string name) {
    Subject s;
    s.Name = std::move(name);
    return make(std::move(s));
  }
  Activity activity(const Teacher& t, const Class& c, const Subject& s, std::int64_t hours) {
    Activity a;
    a.Name = c.Name + " " + s.Name;
    a.TeacherID = t.ID;
    a.ClassID = c.ID;
    a.SubjectID = s.ID;
    a.Hours = hours;
    return make(std::move(a));
  }

  std::vector<std::string> column(const std::string& sql) { return QueryColumn(kDatabase, sql); }

  static std::optional<Answer> send(std::string_view method, const std::string& target,
                                    std::optional<std::string> body = {},
                                    std::string_view type = "application/json") {
    std::string headers = CookieHeader(LoginCookie());
    if (body) headers += "Content-Type: " + std::string(type) + "\r\n";
    return Exchange(Request(method, target, headers, std::move(body)));
  }

  ServerProcess server_;
  store::DB db_;
};

// The ids of the "/teachers/<id>" links of a page, in the order they appear.
std::vector<std::uint64_t> teacherLinks(const std::string& page) {
  std::vector<std::uint64_t> ids;
  std::regex link(R"re(href="/teachers/(\d+)")re");
  for (std::sregex_iterator i(page.begin(), page.end(), link), end; i != end; ++i) {
    std::uint64_t id = std::stoull((*i)[1]);
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  return ids;
}

std::size_t position(const std::string& page, const std::string& text) {
  return page.find(text);
}

TEST_F(AppTeachers, TeacherPageShowsItsThreeLists) {
  Teacher t = teacher("Anna", "Bianchi");
  Class c1 = schoolClass("2C"), c2 = schoolClass("1A"), c3 = schoolClass("2b");
  Subject s = subject("Maths");
  activity(t, c1, s, 4);
  activity(t, c2, s, 6);
  activity(t, c3, s, 2);
  auto page = send("GET", "/teachers/" + std::to_string(t.ID));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200u) << page->body;
  EXPECT_EQ(page->Get("content-type"), "text/html; charset=utf-8");
  const std::string& b = page->body;
  // Classes by lower-cased name; activities by hours, most first.
  EXPECT_LT(position(b, ">1A<"), position(b, ">2b<"));
  EXPECT_LT(position(b, ">2b<"), position(b, ">2C<"));
  EXPECT_LT(position(b, "1A Maths"), position(b, "2C Maths"));
  EXPECT_LT(position(b, "2C Maths"), position(b, "2b Maths"));
  EXPECT_NE(position(b, ">Maths<"), std::string::npos);
}

}  // namespace
}  // namespace zeltra::testing
