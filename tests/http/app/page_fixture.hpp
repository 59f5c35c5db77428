// A fixture for tests of the pages of the real server: the server process, a handle
// on its database with every table the pages touch emptied, records made directly
// in the store, and requests that carry a valid login.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"
#include "orm/records.hpp"
#include "support/test_database.hpp"

namespace zeltra::testing {

inline const std::string kPagesDatabase(config::kDBName);

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::DB::Open(DataSource(kPagesDatabase));
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = *opened;
    for (const char* table : {"teachers", "classes", "subjects", "activities", "issues",
                              "teacher_classes", "teacher_subjects"}) {
      Exec(kPagesDatabase, std::string("DELETE FROM ") + table);
    }
    // Schools get their ids from 1 again, as in a fresh table.
    ASSERT_FALSE(db_.Exec("TRUNCATE TABLE schools").Err());
  }

  template <class R>
  R make(R record) {
    auto done = db_.Create(record);
    EXPECT_FALSE(done.Err()) << done.Err()->message;
    return record;
  }
  orm::Teacher teacher(std::string name, std::string surname, std::int64_t hours = 18) {
    orm::Teacher t;
    t.Name = std::move(name);
    t.Surname = std::move(surname);
    t.Hours = hours;
    return make(std::move(t));
  }
  orm::Class schoolClass(std::string name) {
    orm::Class c;
    c.Name = std::move(name);
    return make(std::move(c));
  }
  orm::Subject subject(std::string name) {
    orm::Subject s;
    s.Name = std::move(name);
    return make(std::move(s));
  }
  // An activity through the store, with its bookkeeping; teacher 0 for none.
  orm::Activity activity(std::uint64_t teacherID, const orm::Class& c, const orm::Subject& s,
                         std::int64_t hours) {
    orm::Activity a;
    a.Name = c.Name + " " + s.Name;
    a.TeacherID = teacherID;
    a.ClassID = c.ID;
    a.SubjectID = s.ID;
    a.Hours = hours;
    return make(std::move(a));
  }

  // The first column of every row of `sql`.
  std::vector<std::string> column(const std::string& sql) {
    return QueryColumn(kPagesDatabase, sql);
  }

  static std::optional<Answer> send(std::string_view method, const std::string& target,
                                    std::optional<std::string> body = {},
                                    std::string_view type = "application/x-www-form-urlencoded") {
    std::string headers = CookieHeader(LoginCookie());
    if (body) headers += "Content-Type: " + std::string(type) + "\r\n";
    return Exchange(Request(method, target, headers, std::move(body)));
  }

  ServerProcess server_;
  store::DB db_;
};

inline std::string idText(std::uint64_t id) {
  return std::to_string(id);
}

}  // namespace zeltra::testing
