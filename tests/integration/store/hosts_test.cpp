// A data source whose host is a list, as for the nodes of a cluster: the pool opens
// its connections on the first host that answers. 127.0.0.2 is on loopback but no
// server listens there, so it refuses at once, like a node that was killed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/store/detail/dsn.hpp"
#include "platform/store/detail/pool.hpp"
#include "support/test_database.hpp"

namespace zeltra::store {
namespace {

constexpr const char* kDatabase = "zeltra_store_hosts_test";

// The test source with its host replaced by `hosts`.
std::string WithHosts(const std::string& hosts) {
  std::string source = testing::DataSource(kDatabase);
  auto open = source.find("tcp(") + 4;
  auto colon = source.find(':', open);
  return source.replace(open, colon - open, hosts);
}

TEST(HostsTest, AHostListIsParsedInOrderAndTheFirstIsTheHost) {
  struct Case {
    const char* text;
    std::vector<std::string> hosts;
  };
  const Case cases[] = {
      {"u:p@tcp(db1:3306)/d", {"db1"}},
      {"u:p@tcp(db1,db2,db3:3306)/d", {"db1", "db2", "db3"}},
      {"u:p@tcp(10.0.0.1,10.0.0.2)/d", {"10.0.0.1", "10.0.0.2"}},
      {"u:p@/d", {"127.0.0.1"}},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDataSource(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->hosts, c.hosts) << c.text;
    EXPECT_EQ(parsed->host, c.hosts.front()) << c.text;
    EXPECT_EQ(parsed->port, 3306) << c.text;
  }
  for (const char* bad : {"u:p@tcp(db1,,db3:3306)/d", "u:p@tcp(,db1:3306)/d", "u:p@tcp(db1,)/d"}) {
    EXPECT_FALSE(ParseDataSource(bad)) << bad;
  }
}

TEST(HostsTest, TheFirstHostThatAnswersServesTheConnections) {
  (void)testing::FreshDatabase(kDatabase);
  struct Case {
    const char* hosts;
    bool opens;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.2,127.0.0.1", true},
      {"127.0.0.1,127.0.0.2", true},
      {"127.0.0.2,127.0.0.3,127.0.0.1", true},
      {"127.0.0.2,127.0.0.3", false},
  };
  for (const auto& c : cases) {
    auto pool = std::make_shared<Pool>(ParseDataSource(WithHosts(c.hosts)).value());
    // Several connections: the ones after the first start at the host that answered.
    std::vector<Lease> leases;
    for (int i = 0; i < 3; ++i) {
      auto lease = pool->Acquire(true);
      ASSERT_EQ(lease.has_value(), c.opens) << c.hosts;
      if (!lease) {
        EXPECT_NE(lease.error().message.find("127.0.0.3"), std::string::npos)
            << c.hosts << ": the last host tried is named: " << lease.error().message;
        break;
      }
      auto ran = (*lease)->RunText("DO 1");
      EXPECT_TRUE(ran) << c.hosts << ": " << (ran ? "" : ran.error().message);
      leases.push_back(std::move(*lease));
    }
  }
}

}  // namespace
}  // namespace zeltra::store
