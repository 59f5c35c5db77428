// Names in other scripts than Latin, emoji included, through the pages of the real
// server: the teacher form, the import, the pages that show them, the export and the
// user-name question.
#include <fmt/format.h>

#include <cctype>

#include "http/app/page_fixture.hpp"
#include "support/unicode_names.hpp"

namespace zeltra::testing {
namespace {

// Every byte outside the unreserved ASCII characters percent-encoded, as a browser
// sends form fields and path segments.
std::string percentEncoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

const std::string kBoundary = "----zeltraUnicodeBoundary";

std::string multipart(const std::string& content) {
  return "--" + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"teachers_import\"; "
         "filename=\"teachers.csv\"\r\nContent-Type: text/csv\r\n\r\n" +
         content + "\r\n--" + kBoundary + "--\r\n";
}

class AppUnicode : public PageTest {
 protected:
  // The page of every teacher and the list each show the name, and the user-name
  // question knows the generated one.
  void expectShown() {
    auto list = send("GET", "/teachers");
    ASSERT_EQ(list.status, 200u);
    auto exported = send("GET", "/export/teachers.csv");
    ASSERT_EQ(exported.status, 200u);
    auto ids = column("SELECT id FROM teachers ORDER BY id");
    ASSERT_EQ(ids.size(), UnicodeNames().size());
    for (std::size_t i = 0; i < UnicodeNames().size(); ++i) {
      const UnicodeName& n = UnicodeNames()[i];
      SCOPED_TRACE(n.what);
      EXPECT_TRUE(contains(list.body, n.surname)) << list.body;
      EXPECT_TRUE(contains(exported.body, n.surname)) << exported.body;
      EXPECT_TRUE(contains(exported.body, n.username)) << exported.body;
      auto page = send("GET", "/teachers/" + ids[i]);
      ASSERT_EQ(page.status, 200u);
      EXPECT_TRUE(contains(page.body, n.name));
      EXPECT_TRUE(contains(page.body, n.surname));
      auto form = send("GET", "/teachers/" + ids[i] + "/update");
      ASSERT_EQ(form.status, 200u);
      EXPECT_TRUE(contains(form.body, "value=\"" + n.surname + "\"")) << form.body;
      auto question = send("GET", "/teachers/check_username/" + percentEncoded(n.username));
      EXPECT_EQ(question.body, "{\"exists\":true}\n");
    }
  }

  std::vector<std::string> stored() {
    return column("SELECT CONCAT_WS('|', name, surname, username) FROM teachers ORDER BY id");
  }

  std::vector<std::string> expected() {
    std::vector<std::string> rows;
    for (const auto& n : UnicodeNames())
      rows.push_back(n.name + "|" + n.surname + "|" + n.username);
    return rows;
  }
};

TEST_F(AppUnicode, TeacherFormKeepsTheNames) {
  for (const auto& n : UnicodeNames()) {
    auto added = send(
        "POST", "/teachers/add",
        "Name=" + percentEncoded(n.name) + "&Surname=" + percentEncoded(n.surname) + "&Hours=18");
    EXPECT_EQ(added.status, 303u) << n.what << ": " << added.body;
  }
  EXPECT_EQ(stored(), expected());
  expectShown();
}

TEST_F(AppUnicode, ImportKeepsTheNames) {
  std::string csv = "COGNOME,NOME\r\n";
  for (const auto& n : UnicodeNames()) csv += n.surname + "," + n.name + "\r\n";
  auto imported = send("POST", "/teachers/import", multipart(csv),
                       "multipart/form-data; boundary=" + kBoundary);
  EXPECT_EQ(imported.status, 303u) << imported.body;
  EXPECT_EQ(stored(), expected());
  expectShown();
}

}  // namespace
}  // namespace zeltra::testing
