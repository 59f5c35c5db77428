// Sets parsed from real files: replacing definitions, blocks, and execution from
// many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/html/template.hpp"
#include "records.hpp"

namespace zeltra::html {
namespace {

const std::string kDir = "tests/unit/html/testdata/";

std::string execute(const Set& set, std::string_view name, const testing::Teacher& t,
                    Result<void>* outcome = nullptr) {
  std::string out;
  StringWriter w(out);
  auto done = set.Execute(w, name, t);
  if (outcome) *outcome = done;
  EXPECT_TRUE(outcome || done) << done.error().message;
  return out;
}

TEST(Set, LaterDefinitionsReplaceEarlierOnes) {
  struct Case {
    std::vector<std::string> files;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"layout_a.tpl"},
       "<title>Default title</title>\n<main>default content</main>\n<footer>footer A</footer>"},
      {{"layout_a.tpl", "layout_b.tpl"},
       "<title>Default title</title>\n<main>default content</main>\n"
       "<footer>footer B for Ada</footer>"},
      {{"layout_a.tpl", "layout_b.tpl", "page.tpl"},
       "<title>Teachers</title>\n<main><a href=\"/classes/1\">1A</a><a "
       "href=\"/classes/2\">2B</a></main>\n<footer>footer B for Ada</footer>"},
      {{"layout_a.tpl", "plain.tpl"},
       "<title>Default title</title>\n<main><p>Ada</p></main>\n<footer>footer A</footer>"},
  };
  for (const Case& c : cases) {
    Set set;
    for (const auto& f : c.files) ASSERT_TRUE(set.ParseFile(kDir + f)) << f;
    EXPECT_EQ(execute(set, "base", testing::SampleTeacher()), c.want);
  }
}

TEST(Set, FileErrorsNameTheFile) {
  Set set;
  auto parsed = set.ParseFile(kDir + "broken.tpl");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message,
            kDir +
                "broken.tpl:3: expected {{end}} for {{define}} started at line 1; "
                "found end of file");
  parsed = set.ParseFile(kDir + "missing.tpl");
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().message.find("missing.tpl"), std::string::npos);
}

TEST(Set, AFailedParseLeavesTheSetAsItWas) {
  Set set;
  ASSERT_TRUE(set.ParseFile(kDir + "layout_a.tpl"));
  ASSERT_FALSE(set.ParseFile(kDir + "broken.tpl"));
  EXPECT_EQ(
      execute(set, "base", testing::SampleTeacher()),
      "<title>Default title</title>\n<main>default content</main>\n<footer>footer A</footer>");
}

TEST(Set, UndefinedTemplateWritesNothing) {
  Set set;
  ASSERT_TRUE(set.ParseFile(kDir + "page.tpl"));
  Result<void> outcome;
  EXPECT_EQ(execute(set, "base", testing::SampleTeacher(), &outcome), "");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "template \"base\" is not defined");
}

TEST(Set, NoParsingAfterExecution) {
  Set set;
  ASSERT_TRUE(set.ParseFile(kDir + "layout_a.tpl"));
  execute(set, "base", testing::SampleTeacher());
  EXPECT_FALSE(set.ParseFile(kDir + "page.tpl"));
}

TEST(Set, ManyThreadsExecuteOneSet) {
  Set set;
  for (const char* f : {"layout_a.tpl", "layout_b.tpl", "page.tpl"}) {
    ASSERT_TRUE(set.ParseFile(kDir + f));
  }
  std::vector<testing::Teacher> teachers;
  for (int i = 0; i < 8; ++i) {
    teachers.push_back(testing::SampleTeacher());
    teachers.back().Name = "T" + std::to_string(i);
  }
  // Every thread starts at once, so the first execution (which escapes the set)
  // races with the others.
  std::vector<std::string> outputs(teachers.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    threads.emplace_back([&, i] {
      std::string last;
      for (int n = 0; n < 200; ++n) last = execute(set, "base", teachers[i]);
      outputs[i] = last;
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < teachers.size(); ++i) {
    EXPECT_NE(outputs[i].find("footer B for T" + std::to_string(i)), std::string::npos);
    EXPECT_EQ(outputs[i], execute(set, "base", teachers[i]));
  }
}

// Two threads that run one template over records of different types, each type
// first read in its own thread while the other is mid-execution. The threads
// signal each other with relaxed atomics, which order no other memory: only the
// engine's own cache of fields may make one thread's records visible to the
// other. (A fault there is a data race that ThreadSanitizer reports.)
std::atomic<bool> slowStarted{false};
std::atomic<bool> quickDone{false};

struct QuickInner {
  std::string Name = "quick";
};
BOOST_DESCRIBE_STRUCT(QuickInner, (), (Name))
struct QuickItem {
  QuickInner Inner;
  bool Pause() const { return true; }
};
BOOST_DESCRIBE_STRUCT(QuickItem, (), (Inner, Pause))
struct Quick {
  std::vector<QuickItem> Items{1};
};
BOOST_DESCRIBE_STRUCT(Quick, (), (Items))

struct SlowInner {
  std::string Name = "slow";
};
BOOST_DESCRIBE_STRUCT(SlowInner, (), (Name))
struct SlowItem {
  SlowInner Inner;
  // Waits, in the middle of the execution, until the other thread has run.
  bool Pause() const {
    slowStarted.store(true, std::memory_order_relaxed);
    while (!quickDone.load(std::memory_order_relaxed)) std::this_thread::yield();
    return true;
  }
};
BOOST_DESCRIBE_STRUCT(SlowItem, (), (Inner, Pause))
struct Slow {
  std::vector<SlowItem> Items{1};
};
BOOST_DESCRIBE_STRUCT(Slow, (), (Items))

TEST(Set, ThreadsShareTheFieldCacheAcrossTypes) {
  Set set;
  ASSERT_TRUE(
      set.Parse("t", "{{range .Items}}{{if .Pause}}{{with .Inner}}{{.Name}}{{end}}{{end}}{{end}}"));
  auto run = [&set](const auto& data, std::string& out) {
    StringWriter w(out);
    auto done = set.Execute(w, "t", data);
    EXPECT_TRUE(done) << done.error().message;
  };
  std::string slowOut, quickOut;
  std::thread slow([&] { run(Slow{}, slowOut); });
  std::thread quick([&] {
    while (!slowStarted.load(std::memory_order_relaxed)) std::this_thread::yield();
    run(Quick{}, quickOut);
    quickDone.store(true, std::memory_order_relaxed);
  });
  slow.join();
  quick.join();
  EXPECT_EQ(slowOut, "slow");
  EXPECT_EQ(quickOut, "quick");
}

}  // namespace
}  // namespace zeltra::html
