// Start-up of the real binary: its log, a taken port, missing secrets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "config/settings.hpp"
#include "http/app/app_client.hpp"

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

// For servers that are to fail before they listen.
ProcessOptions notWaiting() {
  // With the default, the constructor would throw when the process ends early or the port is
  // taken, before the test could look at the status and the log.
  ProcessOptions options;
  options.waitUntilListening = false;
  return options;
}

// Must equal the text that ServerProcess waits for, or the tests and the fixture would disagree on
// when the server is up.
std::string listeningLine() {
  return "zeltra is listening to port " + std::to_string(ServerProcess::Port()) + "...";
}

TEST(AppStartup, LogShowsTheStepsOfTheBuiltInFlags) {
  ServerProcess server;
  std::vector<std::string> expected{"Starting zeltra..."};
  // The expected steps follow the same build flags as the server, so the test holds for each
  // combination of them.
  if (config::ResetOnBoot) expected.push_back("Resetting the DB...");
  if (config::AutoMigrateOnBoot) expected.push_back("Automigrating...");
  if (config::RegenerateOnBoot) expected.push_back("Regenerate relations...");
  // Every page template, in lexical order of the file names.
  std::vector<std::string> pages;
  // The iterator gives no fixed order, hence the sort below, and does not descend, so templates in
  // subdirectories such as layout/ are not expected in the log.
  for (const auto& entry :
       std::filesystem::directory_iterator(ServerProcess::SourceDir() / "templates")) {
    if (entry.is_regular_file() && entry.path().extension() == ".tpl") {
      pages.push_back(entry.path().filename().string());
    }
  }
  std::sort(pages.begin(), pages.end());
  // Without pages the comparison below would pass without checking any template line.
  ASSERT_FALSE(pages.empty());
  if (config::LogLevel > 0) {
    for (const auto& page : pages) expected.push_back("Load templates/" + page + " template");
  }
  expected.push_back(listeningLine());
  // Compares the whole list, so an extra, missing or misplaced line fails, and so does one without
  // a date. The constructor has already seen the listening line, the last one expected.
  EXPECT_EQ(server.ProcessMessages(), expected) << server.ProcessLog();
  // The fixture has connected to the port by now, but sent no request, and that must leave no
  // access entry.
  EXPECT_EQ(server.AccessLog(), "");
}

// A listening IPv4 socket on every address, as another program would hold the port.
class PortHolder {
 public:
  // A failure is kept in ok_ and not thrown; the test must check Ok() before it relies on the port
  // being held.
  explicit PortHolder(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Connections of earlier tests may linger in TIME_WAIT on the port.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The order matters: the socket must be valid before bind, and bound to the port before
    // listen.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(fd_, 16) == 0;
  }
  ~PortHolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The listening line is logged before the port is bound, so it appears even though the start
// fails.
TEST(AppStartup, TakenPortEndsTheProcessAfterTheListeningLine) {
  PortHolder holder(ServerProcess::Port());
  ASSERT_TRUE(holder.Ok());
  ServerProcess server(notWaiting());
  auto status = server.Wait(60s);
  ASSERT_TRUE(status) << "still running; log:\n" << server.ProcessLog();
  EXPECT_NE(*status, 0);
  auto messages = server.ProcessMessages();
  auto listening = std::find(messages.begin(), messages.end(), listeningLine());
  ASSERT_NE(listening, messages.end()) << server.ProcessLog();
  // Exactly one line may follow. This also makes listening[1] below a valid element.
  ASSERT_EQ(listening + 2, messages.end()) << "one line after it, the error:\n"
                                           << server.ProcessLog();
  EXPECT_NE(listening[1].find("Address already in use"), std::string::npos) << listening[1];
  EXPECT_NE(listening[1].find(std::to_string(ServerProcess::Port())), std::string::npos)
      << listening[1];
}

TEST(AppStartup, MissingSecretStopsStartBeforeAnythingElse) {
  struct Case {
    std::string variable;
    std::optional<std::string> value;  // nothing: unset
    std::string named;                 // what the message must name
  };
  // Each secret is tried both unset and empty, as the server must refuse the two alike.
  const Case cases[] = {
      {"ZELTRA_SIGNING_KEY", std::nullopt, "ZELTRA_SIGNING_KEY"},
      {"ZELTRA_SIGNING_KEY", "", "ZELTRA_SIGNING_KEY"},
      {"ZELTRA_SESSION_KEY", std::nullopt, "ZELTRA_SESSION_KEY"},
      {"ZELTRA_SESSION_KEY", "", "ZELTRA_SESSION_KEY"},
  };
  std::vector<std::string> secrets{kAdminPassword, kSigningKey, kSessionKey};
  // A very short password could occur in ordinary log text by chance and fail the search below, so
  // only those of six characters or more are looked for.
  if (const char* db = std::getenv("ZELTRA_DB_PASSWORD"); db != nullptr && std::strlen(db) >= 6) {
    secrets.push_back(db);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable + (c.value ? " empty" : " unset"));
    ProcessOptions options = notWaiting();
    // Storing nothing still creates the map entry, which removes the variable and overrides the
    // key that the fixture would set.
    options.env[c.variable] = c.value;
    ServerProcess server(options);
    auto status = server.Wait(30s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    auto messages = server.ProcessMessages();
    // Two lines in all: no database step or template load may come between the first line and the
    // error.
    ASSERT_EQ(messages.size(), 2u) << server.ProcessLog();
    EXPECT_EQ(messages[0], "Starting zeltra...");
    EXPECT_NE(messages[1].find(c.named), std::string::npos) << messages[1];
    // Both outputs are searched, for all secrets and not just the one under test.
    std::string all = server.ProcessLog() + server.AccessLog();
    for (const auto& secret : secrets) {
      EXPECT_EQ(all.find(secret), std::string::npos) << "a secret value in the log:\n" << all;
    }
  }
}

// A working directory of the test's own, removed at its end.
class WorkDir {
 public:
  WorkDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltra-work-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~WorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }
  // Creates missing parent directories first. The temporary stream closes at the end of its
  // statement, so the content is written out before a server is started on it.
  void Write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << content;
  }

 private:
  std::filesystem::path path_;
};

TEST(AppStartup, WithoutTemplatesTheServerStartsAndPagesFail) {
  // Declared before the server, so it is destroyed after it and the directory outlives the process
  // that runs in it.
  WorkDir dir;
  ProcessOptions options;
  options.workDir = dir.Path();
  // Waits for listening by default, so getting past this line already proves that missing
  // templates do not stop the start.
  ServerProcess server(options);
  for (const auto& m : server.ProcessMessages()) EXPECT_EQ(m.find("Load "), std::string::npos) << m;
  auto login = Exchange(Request("GET", "/login"));
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 500u);
  EXPECT_EQ(login->Get("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(login->body, "Template login not found\n");
  auto file = Exchange(Request("GET", "/css/zeltra.css"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 404u) << "no dist/ there either";
}

TEST(AppStartup, TemplateThatDoesNotParseStopsStartBeforeListening) {
  WorkDir dir;
  dir.Write("templates/layout/base.tpl", "{{define \"base\"}}{{template \"content\" .}}{{end}}");
  dir.Write("templates/a_good.tpl", "{{define \"content\"}}fine{{end}}");
  // An "if" without a condition is the parse error; the two neighbours are well formed, so only
  // this file can stop the start.
  dir.Write("templates/b_broken.tpl", "{{define \"content\"}}{{if}}{{end}}");
  // Sorts after the broken file, so a load line for it would show that loading went on past the
  // error.
  dir.Write("templates/c_never.tpl", "{{define \"content\"}}later{{end}}");
  ProcessOptions options = notWaiting();
  options.workDir = dir.Path();
  ServerProcess server(options);
  auto status = server.Wait(60s);
  ASSERT_TRUE(status) << server.ProcessLog();
  EXPECT_NE(*status, 0);
  auto messages = server.ProcessMessages();
  ASSERT_GE(messages.size(), 3u) << server.ProcessLog();
  // Going back three elements needs the size check above. Looking only at the end leaves out the
  // start-up steps, which depend on the build flags.
  std::vector<std::string> last(messages.end() - 3, messages.end());
  EXPECT_EQ(last[0], "Load templates/a_good.tpl template");
  EXPECT_EQ(last[1], "Load templates/b_broken.tpl template");
  EXPECT_NE(last[2].find("b_broken.tpl"), std::string::npos)
      << "the error names the file: " << last[2];
  // Searches the raw log, so the word is found wherever it stands in a line.
  EXPECT_EQ(server.ProcessLog().find("listening"), std::string::npos);
}

}  // namespace
}  // namespace zeltra::testing
