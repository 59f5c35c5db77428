// The built zeltra binary as a child process, for tests of the whole server over
// real sockets. It runs in the repository root (templates/ and dist/ are there)
// with the test secrets below, its standard output (access log) and standard error
// (process log) going to files that the test reads. It is killed when the fixture
// ends, and also when the test program dies, so no server outlives its test.
//
// The binary serves on the port that ZELTRA_TEST_HTTP_PORT names (CMake gives each
// test program one of its own) and uses a database named after the program, which it
// creates, so that the programs run side by side. Without that variable it serves on
// the build's HTTP port and uses the build's database.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zeltra::testing {

// The secrets every test server gets; the database password comes from the test
// environment.
inline constexpr const char* kAdminPassword = "admin-password-of-the-tests";
inline constexpr const char* kSigningKey = "signing-key-of-the-tests";
inline constexpr const char* kSessionKey = "session-key-of-the-tests";
// The server's zone, of fixed offset (seven hours behind UTC), so that access-log
// times and local dates can be checked.
inline constexpr const char* kServerTimeZone = "ABC+7";
inline constexpr int kServerHoursBehindUTC = 7;

struct ProcessOptions {
  // Changes to the environment: a value sets the variable, nothing removes it.
  std::map<std::string, std::optional<std::string>> env;
  // Wait in the constructor until the server accepts connections.
  bool waitUntilListening = true;
  // Where the server runs, if not in the repository root.
  std::optional<std::filesystem::path> workDir;
};

class ServerProcess {
 public:
  explicit ServerProcess(ProcessOptions options = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  static std::uint16_t Port();
  // The database the server uses, for the tests that read or prepare its tables.
  static std::string Database();
  static std::filesystem::path SourceDir();

  // The process id, for reading its figures under /proc.
  int Pid() const { return pid_; }

  // Sends the process a signal.
  void Signal(int signal) const;

  // The exit status once the process has ended (128 + signal when killed by one),
  // waiting at most `timeout`; nothing while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

  // Standard error and standard output so far.
  std::string ProcessLog() const;
  std::string AccessLog() const;

  // The process log's lines without the date and time in front; a line that lacks
  // them is returned as "UNDATED <line>".
  std::vector<std::string> ProcessMessages() const;
  std::vector<std::string> AccessLines() const;

  // Waits until the process log holds `text`; false at the deadline.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  void waitUntilListening();

  std::filesystem::path dir_;
  int pid_ = -1;
  std::optional<int> status_;
};

}  // namespace zeltra::testing
