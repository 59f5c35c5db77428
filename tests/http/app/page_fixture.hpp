// What the tests of the record pages share: the real server on an emptied test
// database, records made through the store, logged-in requests, and reading the
// tables and pages back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"
#include "orm/records.hpp"
#include "support/test_database.hpp"

namespace zeltra::testing {

inline const std::string kPagesDatabase = ServerProcess::Database();

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::DB::Open(DataSource(kPagesDatabase));
    ASSERT_TRUE(opened) << opened.error().message;
    db_ = opened.value();
    // A logout of an earlier test would void the tests' login token when both fall in
    // one second, so the logouts go too.
    for (const char* table : {"teachers", "classes", "subjects", "activities", "issues",
                              "teacher_classes", "teacher_subjects", "session_revocations"}) {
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
  orm::Class schoolClass(std::string name, std::uint64_t coordinator = 0,
                         std::uint64_t minuter = 0) {
    orm::Class c;
    c.Name = std::move(name);
    c.CoordinatorID = coordinator;
    c.MinuterID = minuter;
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

  // A school with a teacher of every workload, its hours kept by the activities:
  //   Neri Carla, 6 h by contract: 8 h                 -> over by 2
  //   Bianchi Anna, 18 h: 14 h                         -> under by 4
  //   Rossi Marco, 10 h: 10 h                          -> on contract
  //   Esposito Giulia, 0 h (as imported): 5 h          -> no contract hours
  //   Ferri Paolo, 0 h: nothing                        -> no contract hours
  // and one activity of 3 h without a teacher.
  struct WorkloadSchool {
    orm::Teacher over, under, onContract, unset, unsetIdle;
    orm::Activity unassigned;
  };
  WorkloadSchool workloadSchool() {
    WorkloadSchool w;
    w.over = teacher("Carla", "Neri", 6);
    w.under = teacher("Anna", "Bianchi", 18);
    w.onContract = teacher("Marco", "Rossi", 10);
    w.unset = teacher("Giulia", "Esposito", 0);
    w.unsetIdle = teacher("Paolo", "Ferri", 0);
    orm::Class first = schoolClass("1A"), second = schoolClass("2B");
    orm::Subject math = subject("Math"), history = subject("History");
    activity(w.over.ID, first, math, 8);
    activity(w.under.ID, first, history, 14);
    activity(w.onContract.ID, second, math, 10);
    activity(w.unset.ID, second, history, 5);
    w.unassigned = activity(0, second, math, 3);
    return w;
  }

  // A teacher linked to a class or a subject through the store.
  void link(orm::Teacher& t, orm::Class& c) {
    ASSERT_FALSE(db_.For(t).Link(&orm::Teacher::Classes, c).Err());
  }
  void link(orm::Teacher& t, orm::Subject& s) {
    ASSERT_FALSE(db_.For(t).Link(&orm::Teacher::Subjects, s).Err());
  }

  // The first column of every row of `sql`.
  std::vector<std::string> column(const std::string& sql) {
    return QueryColumn(kPagesDatabase, sql);
  }

  // The bookkeeping that activities keep, as "teacher|class", "teacher|subject" and
  // "teacher|current hours" rows in order.
  std::vector<std::string> classLinks() {
    return column(
        "SELECT CONCAT(teacher_id, '|', class_id) FROM teacher_classes "
        "ORDER BY teacher_id, class_id");
  }
  std::vector<std::string> subjectLinks() {
    return column(
        "SELECT CONCAT(teacher_id, '|', subject_id) FROM teacher_subjects "
        "ORDER BY teacher_id, subject_id");
  }
  std::vector<std::string> currentHours() {
    return column("SELECT CONCAT(id, '|', curr_hours) FROM teachers ORDER BY id");
  }

  // A logged-in request; a body goes as a URL-encoded form unless `type` says else.
  // Nothing when the server does not answer.
  static std::optional<Answer> trySend(
      std::string_view method, const std::string& target, std::optional<std::string> body = {},
      std::string_view type = "application/x-www-form-urlencoded") {
    std::string headers = CookieHeader(LoginCookie());
    if (body) headers += "Content-Type: " + std::string(type) + "\r\n";
    return Exchange(Request(method, target, headers, std::move(body)));
  }
  // The same, where a missing answer fails the test.
  static Answer send(std::string_view method, const std::string& target,
                     std::optional<std::string> body = {},
                     std::string_view type = "application/x-www-form-urlencoded") {
    auto answer = trySend(method, target, std::move(body), type);
    if (!answer) {
      ADD_FAILURE() << method << " " << target << ": no answer";
      return {};
    }
    return *answer;
  }

  ServerProcess server_;
  store::DB db_;
};

// How the answer of a request for a record that is not there begins.
inline const std::string kNotFound = "PANIC: record not found\n";

inline std::string idText(std::uint64_t id) {
  return std::to_string(id);
}

// `pattern` with each "{}" in it replaced by `value`.
inline std::string fill(std::string pattern, const std::string& value) {
  for (auto at = pattern.find("{}"); at != std::string::npos; at = pattern.find("{}"))
    pattern.replace(at, 2, value);
  return pattern;
}

// The ids of the links "<prefix><id>" of a page, in the order they appear, each once
// where it repeats in a row.
inline std::vector<std::uint64_t> linkIDs(const std::string& page, const std::string& prefix) {
  std::vector<std::uint64_t> ids;
  std::regex link("href=\"" + prefix + R"re((\d+)")re");
  for (std::sregex_iterator i(page.begin(), page.end(), link), end; i != end; ++i) {
    std::uint64_t id = std::stoull((*i)[1]);
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
  return ids;
}

inline bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

}  // namespace zeltra::testing
