/*
 * Runs the server binary as a child process and lets a test watch it from outside, through its
 * exit status, two captured output files and its port. Construction checks the port, creates the
 * database when the program has a port of its own, makes a temporary directory, forks and, if
 * asked, polls until the server listens. The log readers go back to the files in dir_, so they see
 * the output written so far. Wait fills status_ when it reaps the child; from then on Signal and
 * the destructor leave pid_ alone, since the kernel may have given that number to another process.
 */
#include "http/app/server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "config/settings.hpp"
#include "support/test_database.hpp"

extern char** environ;

namespace zeltra::testing {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened yields an empty string, not an error. Readers rely on this, because
// the child creates its log files only after the fork.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "a\nb\n" gives two lines, not three. A last line without its newline is kept, so a line the
// child is still writing can show up in part.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The port of this test program's server, when it has one of its own.
const char* ownPort() {
  const char* port = std::getenv("ZELTRA_TEST_HTTP_PORT");
  return port != nullptr && *port != '\0' ? port : nullptr;
}

// The environment of the child: ours without any secret or credential directory
// of the machine, then the test secrets and database, then the test's own changes.
std::vector<std::string> childEnvironment(const ProcessOptions& options) {
  // Keyed by name, so a later assignment replaces an earlier one; a name that holds nothing is
  // left out of the child's environment.
  std::map<std::string, std::optional<std::string>> changes = {
      {"CREDENTIALS_DIRECTORY", std::nullopt},
      {"ZELTRA_ADMIN_PASSWORD", kAdminPassword},
      {"ZELTRA_SIGNING_KEY", kSigningKey},
      {"ZELTRA_SESSION_KEY", kSessionKey},
      {"TZ", kServerTimeZone},
  };
  if (ownPort() != nullptr) changes["ZELTRA_TEST_DB_NAME"] = ServerProcess::Database();
  // Applied last, so a test can replace or remove even the secrets set above.
  for (const auto& [name, value] : options.env) changes[name] = value;
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    // Skips inherited entries for every name in the map, also those to be set, or the child would
    // get the same variable twice.
    if (!changes.count(name)) env.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    // An empty value still yields "NAME=", which differs from a removed variable.
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// Tests by a real loopback connection that is closed without sending anything. A socket that
// cannot be created counts as not accepting.
bool portAccepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::uint16_t ServerProcess::Port() {
  const char* port = ownPort();
  return port != nullptr ? static_cast<std::uint16_t>(std::stoi(port)) : config::kHTTPPort;
}

std::string ServerProcess::Database() {
  if (ownPort() == nullptr) return std::string(config::kDBName);
  // The program's name holds letters, digits and '_' only, as a database name must.
  return std::string(config::kDBName) + "_" + program_invocation_short_name;
}

std::filesystem::path ServerProcess::SourceDir() {
  return ZELTRA_SOURCE_DIR;
}

ServerProcess::ServerProcess(ProcessOptions options) {
  // Else the tests would talk to whatever holds the port.
  if (options.waitUntilListening && portAccepts(Port())) {
    throw std::runtime_error("port " + std::to_string(Port()) + " is taken by another program");
  }
  // Comes before the fork because the child gets this same name through childEnvironment. IF NOT
  // EXISTS lets the later servers of one test program reuse the database.
  if (ownPort() != nullptr) {
    Exec("", "CREATE DATABASE IF NOT EXISTS `" + Database() +
                 "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  }
  // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
  // real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zeltra-app-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;

  // Everything the child needs is made before fork: after it, in a program with
  // threads, only async-signal-safe calls are allowed.
  std::string binary = ZELTRA_BINARY;
  std::string workDir = options.workDir.value_or(SourceDir()).string();
  std::string outPath = (dir_ / "stdout").string();
  std::string errPath = (dir_ / "stderr").string();
  std::vector<std::string> env = childEnvironment(options);
  std::vector<char*> envp;
  // These pointers refer to the strings in env, so env must stay unchanged until execve has used
  // them.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {binary.data(), nullptr};
  // Taken before the fork, for the child to compare with its own parent.
  pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test program died before prctl took effect, the death signal would not come; a
    // changed parent id reveals that. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    if (::getppid() != parent) ::_exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(workDir.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  if (options.waitUntilListening) waitUntilListening();
}

ServerProcess::~ServerProcess() {
  // A set status_ means the child has been reaped already. Otherwise it gets five seconds to end
  // after SIGTERM before it is killed, and the second Wait reaps it.
  if (!status_) {
    ::kill(pid_, SIGTERM);
    if (!Wait(5s)) {
      ::kill(pid_, SIGKILL);
      Wait(5s);
    }
  }
  // The overload with an error code is used because a destructor must not throw.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void ServerProcess::waitUntilListening() {
  std::string line = "zeltra is listening to port " + std::to_string(Port()) + "...";
  // Generous: a sanitizer build on a busy machine starts slowly.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    // A zero timeout makes one check without blocking, so a child that ends early is reported with
    // its log at once, not after the full minute.
    if (auto status = Wait(0ms)) {
      throw std::runtime_error("zeltra ended with status " + std::to_string(*status) +
                               " before listening; its log:\n" + ProcessLog());
    }
    // Both are needed: the server logs this line before it holds the port, as the test with a
    // taken port shows.
    if (ProcessLog().find(line) != std::string::npos && portAccepts(Port())) return;
    // Another process: its log and port can only be looked at again.
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("zeltra did not start listening; its log:\n" + ProcessLog());
}

void ServerProcess::Signal(int signal) const {
  if (!status_) ::kill(pid_, signal);
}

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  // waitpid can reap a child only once, so later calls answer from the stored status.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The process's descriptor turns readable when it ends: waited on, not looked at.
  if (int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)); process >= 0) {
    pollfd entry{process, POLLIN, 0};
    while (::poll(&entry, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
    }
    ::close(process);
  }
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child killed by SIGKILL (9) gives 137, one ended by SIGTERM (15) gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after waitpid, so even a zero timeout looks at the process once. A failed waitpid
    // also returns nothing.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Only without a process descriptor, or when the wait was cut short.
    std::this_thread::sleep_for(10ms);
  }
}

std::string ServerProcess::ProcessLog() const {
  return readFile(dir_ / "stderr");
}

std::string ServerProcess::AccessLog() const {
  return readFile(dir_ / "stdout");
}

std::vector<std::string> ServerProcess::ProcessMessages() const {
  // Static, so the expression is compiled once. It must match the whole line, and its one group is
  // the text after the time.
  static const std::regex dated(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
  std::vector<std::string> messages;
  for (const auto& line : splitLines(ProcessLog())) {
    std::smatch match;
    messages.push_back(std::regex_match(line, match, dated) ? match[1].str() : "UNDATED " + line);
  }
  return messages;
}

std::vector<std::string> ServerProcess::AccessLines() const {
  return splitLines(AccessLog());
}

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reads at least once, even with a zero timeout, and searches from the start of the log, so text
  // written before the call counts too.
  do {
    if (ProcessLog().find(text) != std::string::npos) return true;
    // Another process's log file, which can only be read again.
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace zeltra::testing
