// The renderer over real template files.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log.hpp"
#include "renderer/html_renderer.hpp"

namespace zeltra::renderer {
namespace {

// The path is relative, as is "templates/" further down, so the tests have to run from the
// directory that holds both trees.
const std::string kDir = "tests/unit/renderer/testdata/";

struct TeacherPage {
  std::uint64_t ID = 7;
  std::string Name = "Ada <3";
};
BOOST_DESCRIBE_STRUCT(TeacherPage, (), (ID, Name))

std::shared_ptr<HTMLRenderer> load(const std::string& dir) {
  // A failed load is recorded here with its message and comes back as a null pointer. The callers
  // that go on to use the renderer therefore assert it first. The second argument 0 keeps loading
  // silent, as the logging test shows.
  auto r = NewHTMLRenderer(kDir + dir, 0);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : nullptr;
}

// Captures the process log for the life of the object.
class LogCapture {
 public:
  // The sink keeps a reference to out_, not a copy. The destructor installs another sink in its
  // body, which runs before the members are destroyed, so the log does not go on holding a sink
  // whose stream is gone.
  LogCapture() { log::UseProcessSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)); }
  ~LogCapture() { log::UseProcessSink(nullptr); }
  std::vector<std::string> Lines() const {
    // Works on a copy of the captured text, so calling it consumes nothing and a later call sees
    // the earlier lines again.
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::ostringstream out_;
};

TEST(HTMLRenderer, RendersAPageThroughItsLayout) {
  struct Case {
    const char* layout;
    const char* page;
    std::string want;
  };
  // Each page is rendered from the same record, ID 7 and a name with "<" in it, so the first case
  // covers both a value inside an attribute and the escaping of text.
  const std::vector<Case> cases = {
      {"base", "teachers",
       "<!DOCTYPE html><title>Teachers</title><main><a href=\"/teachers/7\">Ada &lt;3</a></main>"},
      // x.html.tpl comes before x.tpl: x.tpl, parsed last, wins where both define, and
      // the layouts parsed once more before it replace x.html.tpl's "title".
      {"base", "x", "<!DOCTYPE html><title>from login.tpl</title><main>from x.tpl</main>"},
      // Layouts replace one another in name order: login.tpl's "title" beats base.tpl's.
      {"base", "login",
       "<!DOCTYPE html><title>from login.tpl</title><main><form method=\"post\" "
       "action=\"/login\"></form></main>"},
      {"login", "login",
       "<body class=\"login\"><form method=\"post\" action=\"/login\"></form></body>"},
  };
  auto r = load("pages");
  ASSERT_TRUE(r);
  // The path is kept as it was passed in, with no slash added at the end.
  EXPECT_EQ(r->TemplatePath, kDir + "pages");
  const TeacherPage page;
  for (const Case& c : cases) {
    // A new writer for each case, since the body grows with every write and would otherwise carry
    // over the page before it.
    http::ResponseWriter w;
    auto rendered = r->Render(w, c.layout, c.page, html::ValueOf(page));
    EXPECT_TRUE(rendered) << rendered.error().message;
    EXPECT_EQ(w.Body(), c.want) << c.page;
    EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/html; charset=utf-8");
  }
}

TEST(HTMLRenderer, UnknownPagesWriteNothing) {
  auto r = load("pages");
  ASSERT_TRUE(r);
  // A file in another subdirectory, a layout and a non-.tpl file are not pages.
  for (const char* name : {"hidden", "base", "notes", "nothing"}) {
    http::ResponseWriter w;
    auto rendered = r->Render(w, "base", name, html::Value());
    ASSERT_FALSE(rendered) << name;
    EXPECT_EQ(rendered.error().message, std::string("Template ") + name + " not found");
    // The page is looked up before the response is touched: neither a body nor a Content-Type is
    // there, so the caller can still answer with something else.
    EXPECT_FALSE(w.Begun());
    EXPECT_FALSE(w.SentHeader().Has("Content-Type"));
  }
}

TEST(HTMLRenderer, ExecutionFailureKeepsContentTypeAndWhatWasWritten) {
  auto r = load("pages");
  ASSERT_TRUE(r);
  http::ResponseWriter w;
  const TeacherPage data;
  auto rendered = r->Render(w, "base", "failing", html::ValueOf(data));
  ASSERT_FALSE(rendered);
  EXPECT_NE(rendered.error().message.find("can't evaluate field Missing in type TeacherPage"),
            std::string::npos);
  EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/html; charset=utf-8");
  // Output goes to the writer as the template runs. Everything up to the missing field stays,
  // which is why the text breaks off after the name's paragraph with <main> still open. The title
  // is login.tpl's.
  EXPECT_EQ(w.Body(), "<!DOCTYPE html><title>from login.tpl</title><main><p>Ada &lt;3</p>");

  // An undefined layout fails before any output.
  http::ResponseWriter undefinedLayout;
  rendered = r->Render(undefinedLayout, "nolayout", "teachers", html::Value());
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message, "template \"nolayout\" is not defined");
  // Here the page exists and only the layout does not. The Content-Type is set between those two
  // lookups, so it is present although no body was begun, unlike the case of an unknown page.
  EXPECT_EQ(undefinedLayout.SentHeader().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(undefinedLayout.Begun());
}

TEST(HTMLRenderer, LoadingLogsEachPageFileInLexicalOrder) {
  {
    // This capture lives in a block of its own: it has to be gone before the next one is
    // installed, or its destructor would later remove the newer sink.
    LogCapture capture;
    ASSERT_TRUE(NewHTMLRenderer(kDir + "pages/", 0));
    EXPECT_TRUE(capture.Lines().empty());
  }
  LogCapture capture;
  ASSERT_TRUE(NewHTMLRenderer(kDir + "pages/", 2));
  auto lines = capture.Lines();
  // Names compare byte by byte, so x.html.tpl precedes x.tpl: after the common "x." the 'h' is
  // smaller than the 't'. The layout files are not logged, and the count below would catch them.
  std::vector<std::string> want = {"failing.tpl", "login.tpl", "teachers.tpl", "x.html.tpl",
                                   "x.tpl"};
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // The directory was passed with its slash at the end, and the logged path must not double it.
    std::string tail = "Load " + kDir + "pages/" + want[i] + " template";
    EXPECT_TRUE(lines[i].ends_with(tail)) << lines[i];
    // "2006/01/02 15:04:05 " in front.
    EXPECT_EQ(lines[i].size(), tail.size() + 20) << lines[i];
  }
}

TEST(HTMLRenderer, LoadFailures) {
  auto broken = NewHTMLRenderer(kDir + "broken", 0);
  ASSERT_FALSE(broken);
  // The message gives the file as it was reached from the passed path, then the line where parsing
  // stopped and the line where the open block began.
  EXPECT_EQ(broken.error().message,
            kDir +
                "broken/teachers.tpl:3: expected {{end}} for {{define}} started at line 1; "
                "found end of file");

  auto badLayout = NewHTMLRenderer(kDir + "badlayout", 0);
  ASSERT_FALSE(badLayout);
  // Only the beginning is compared, the layout's path and line; the parser's own wording is left
  // free.
  EXPECT_NE(badLayout.error().message.find(kDir + "badlayout/layout/base.tpl:1: "),
            std::string::npos)
      << badLayout.error().message;

  // No directory: no pages, no error.
  auto none = NewHTMLRenderer(kDir + "does-not-exist", 0);
  // Loading succeeds with an empty set of pages, so the failure shows up at the first Render
  // instead.
  ASSERT_TRUE(none);
  http::ResponseWriter w;
  auto rendered = (*none)->Render(w, "base", "teachers", html::Value());
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message, "Template teachers not found");

  // No layouts: the page file alone must define the layout.
  auto alone = load("nolayout");
  ASSERT_TRUE(alone);
  http::ResponseWriter page;
  const TeacherPage data;
  EXPECT_TRUE(alone->Render(page, "base", "page", html::ValueOf(data)));
  EXPECT_EQ(page.Body(), "<p>Ada &lt;3</p>");
}

TEST(Render, ForwardsToTheInstalledRenderer) {
  // The installed renderer is shared by the whole process. It is cleared at the start, so that the
  // first check does not depend on the tests run before, and again at the end, so that none is
  // left behind.
  Use(nullptr);
  http::ResponseWriter before;
  auto rendered = Render(before, "base", "teachers", TeacherPage{});
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message,
            "You should set a renderer with Use() first if you want to use Renderer() package "
            "function.");
  EXPECT_FALSE(before.Begun());

  Use(load("pages"));
  http::ResponseWriter login;
  // The overload without data serves a page that reads none.
  EXPECT_TRUE(Render(login, "login", "login"));
  EXPECT_EQ(login.Body(),
            "<body class=\"login\"><form method=\"post\" action=\"/login\"></form></body>");

  // Many request threads at once.
  std::vector<std::string> bodies(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes just its own
    // element of a vector that is already at full size, so no lock is needed, and the join below
    // comes before the strings are read.
    threads.emplace_back([&, i] {
      TeacherPage page;
      // A different ID in each thread makes it visible if one request's data ends up in another's
      // page.
      page.ID = i;
      for (int n = 0; n < 100; ++n) {
        http::ResponseWriter w;
        if (!Render(w, "base", "teachers", page)) return;
        bodies[i] = w.Body();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(bodies[i], "<!DOCTYPE html><title>Teachers</title><main><a href=\"/teachers/" +
                             std::to_string(i) + "\">Ada &lt;3</a></main>");
  }
  Use(nullptr);
}

}  // namespace
}  // namespace zeltra::renderer

namespace zeltra::renderer {
namespace {

// The data the base layout reads beside a page's own: the message of the last action.
struct Notice {
  std::string Text, UndoURL;
};
BOOST_DESCRIBE_STRUCT(Notice, (), (Text, UndoURL))
struct Frame {
  // The member bears the name of its type, so the type has to be qualified: an unqualified Notice
  // would change its meaning within the struct, which the language forbids.
  renderer::Notice Notice;
};
BOOST_DESCRIBE_STRUCT(Frame, (), (Notice))

// The deployed templates load, and the login page renders through both layouts.
TEST(DeployedTemplates, LoginPageRenders) {
  auto r = NewHTMLRenderer("templates/", 0);
  ASSERT_TRUE(r) << r.error().message;
  http::ResponseWriter login;
  auto rendered = (*r)->Render(login, "login", "login", html::Value());
  ASSERT_TRUE(rendered) << rendered.error().message;
  const std::string& body = login.Body();
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n<html lang=\"en\">")) << body;
  // Parts instead of the whole page, so that the markup around them can change freely while the
  // form's target, its field names and the hints for password managers stay put.
  for (const char* part :
       {R"(<form class="form" method="post" action="/login")", R"(name="username")",
        R"(autocomplete="username")", R"(name="password")", R"(autocomplete="current-password")",
        R"(<link rel="stylesheet" href="/css/zeltra.css">)"}) {
    EXPECT_NE(body.find(part), std::string::npos) << part;
  }

  http::ResponseWriter base;
  // The same page once more, now in the base layout, which reads Notice.Text for the message and
  // Notice.UndoURL as the target of a form.
  const Frame frame{{"Teacher Maria Rossi deleted", "/trash/teachers/7/restore"}};
  rendered = (*r)->Render(base, "base", "login", html::ValueOf(frame));
  ASSERT_TRUE(rendered) << rendered.error().message;
  EXPECT_NE(base.Body().find("<span>Teacher Maria Rossi deleted</span>"), std::string::npos);
  EXPECT_NE(base.Body().find(R"(action="/trash/teachers/7/restore")"), std::string::npos);
  // The closing quote belongs to the searched text, so "/school/1" does not match a longer address
  // such as "/school/12".
  for (const char* link :
       {"/teachers", "/classes", "/subjects", "/activities", "/school/1", "/logout"}) {
    EXPECT_NE(base.Body().find(std::string("href=\"") + link + "\""), std::string::npos) << link;
  }
  EXPECT_NE(base.Body().find("<title>Dashboard – zeltra</title>"), std::string::npos);
}

}  // namespace
}  // namespace zeltra::renderer
