// The store after its server restarts: a private MariaDB started for this program
// (the shared test server is never touched), restarted under a live handle.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "config/settings.hpp"
#include "platform/store/detail/connection.hpp"
#include "platform/store/detail/dsn.hpp"
#include "store_fixture.hpp"

namespace zeltra::storetest {
namespace {

constexpr const char* kPassword = "recovery";
constexpr const char* kDatabase = "zeltra_store_recovery";

std::string errorOf(const store::DB& result) {
  auto error = result.Err();
  return error ? error->message : "";
}

bool portFree(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// A port of our own: the test build's database port + 7, or one the kernel picks
// when another program holds that.
std::uint16_t choosePort() {
  std::uint16_t port = config::kDBPort + 7;
  if (portFree(port)) return port;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A MariaDB server with its data in a temporary directory, driven through the
// functions of scripts/mariadb.sh (the tests run in the repository root).
class PrivateServer {
 public:
  PrivateServer() : port_(choosePort()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zeltra-recovery-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    shell(fmt::format(
        "mariadb_init {0} {1} {2} && mariadb_start {0} {3} && mariadb_secure {0} {1} {2}", dir_,
        kPassword, kDatabase, port_));
  }
  ~PrivateServer() {
    shell(fmt::format("mariadb_stop {}", dir_), false);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Restart() { shell(fmt::format("mariadb_stop {0} && mariadb_start {0} {1}", dir_, port_)); }

  // True while a connection runs `statement`.
  bool Running(const std::string& statement) const {
    auto connection = store::Connection::Open(store::ParseDataSource(DataSource()).value());
    if (!connection) return false;
    bool found = false;
    auto ran =
        (*connection)
            ->Run("SELECT COUNT(*) FROM information_schema.processlist WHERE info = ?",
                  {store::Value(statement)}, {store::CellKind::Signed},
                  [&](const std::vector<store::Cell>& cells) { found = cells[0].integer > 0; });
    return ran && found;
  }

  std::string DataSource() const {
    return fmt::format("root:{}@tcp(127.0.0.1:{})/{}?{}", kPassword, port_, kDatabase,
                       config::DBConnectionOpts);
  }

 private:
  void shell(const std::string& commands, bool mustSucceed = true) {
    std::string line = "bash -c 'source scripts/mariadb.sh; " + commands + "'";
    if (std::system(line.c_str()) != 0 && mustSucceed) {
      throw std::runtime_error("failed: " + commands);
    }
  }

  std::uint16_t port_;
  std::string dir_;
};

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<PrivateServer>();
    auto opened = store::DB::Open(server_->DataSource());
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    ASSERT_FALSE(db.Migrate<Note>().Err());
  }
  void TearDown() override {
    db = store::DB();
    server_.reset();
  }

  // Leaves `count` connections idle in the pool: as many creates held open at once
  // by their BeforeSave hooks, each connection with the statements of the test's
  // operations prepared (and so cached) on it.
  void FillPool(int count) {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([&, i] {
        Note note;
        note.Title = fmt::format("before {}", i);
        note.onHook = [&](std::string_view hook, Note&, const store::DB& tx) {
          if (hook != "BeforeSave") return;
          std::unique_lock lock(mutex);
          ++inside;
          changed.notify_all();
          changed.wait(lock, [&] { return inside == count; });
          lock.unlock();
          std::vector<Note> notes;
          Note first;
          EXPECT_FALSE(tx.Find(notes).Err());
          // An id no note gets: the first thread to end its hook may have stored id 1
          // before a slower one reads.
          EXPECT_TRUE(NotFound(tx.First(first, 1000000)));
        };
        EXPECT_FALSE(db.Create(note).Err());
      });
    }
    for (auto& thread : threads) thread.join();
  }

  std::unique_ptr<PrivateServer> server_;
  store::DB db;
};

TEST_F(RecoveryTest, OperationsAfterARestartSucceedOnFreshConnections) {
  constexpr int kPooled = 6;
  FillPool(kPooled);
  server_->Restart();

  StoreErrors errors;
  // Each kind of operation at least once, more of them than dead connections pooled.
  for (int round = 0; round < 2 * kPooled; ++round) {
    std::vector<Note> notes;
    auto found = db.Find(notes);
    ASSERT_FALSE(found.Err()) << round << ": " << errorOf(found);
    EXPECT_EQ(notes.size(), static_cast<std::size_t>(kPooled + round));
    Note note;
    note.Title = fmt::format("after {}", round);
    auto created = db.Create(note);
    ASSERT_FALSE(created.Err()) << round << ": " << errorOf(created);
    Note first;
    ASSERT_FALSE(db.First(first, note.ID).Err()) << round;
    ASSERT_FALSE(db.Exec("DO 1").Err()) << round;
  }
  EXPECT_EQ(errors.Messages(), std::vector<std::string>{});
}

TEST_F(RecoveryTest, AnOperationInFlightFailsClearlyAndTheNextSucceeds) {
  FillPool(2);
  std::string inFlight;
  std::atomic<bool> started{false};
  std::thread sleeper([&] {
    started = true;
    inFlight = errorOf(db.Exec("SELECT SLEEP(60)"));
  });
  while (!started) std::this_thread::yield();
  // The server must be running the statement when it goes.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!server_->Running("SELECT SLEEP(60)") && std::chrono::steady_clock::now() < deadline) {
    // The server's process list, which nothing of ours can wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  server_->Restart();
  sleeper.join();
  EXPECT_TRUE(std::regex_match(inFlight, std::regex(R"(Error (2013|2006|1053|1927): .+)")))
      << inFlight;

  for (int round = 0; round < 4; ++round) {
    Note note;
    note.Title = "after";
    auto created = db.Create(note);
    EXPECT_FALSE(created.Err()) << round << ": " << errorOf(created);
  }
}

}  // namespace
}  // namespace zeltra::storetest
