// The client behind a reverse proxy: who connected is the proxy, and the proxy says
// in X-Forwarded-For whom it serves. Only a proxy we trust is believed.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/error/error.hpp"
#include "platform/http/headers.hpp"

namespace zeltra::http {

// An address as raw bytes (IPv4 for a v4-mapped IPv6 address), for counting and
// comparing hosts.
std::string AddressKey(const boost::asio::ip::address& address);

class TrustedProxies {
 public:
  // From literal IPv4 or IPv6 addresses; an error names the first that is none.
  static Result<TrustedProxies> Parse(const std::vector<std::string>& addresses);

  bool Empty() const { return keys_.empty(); }
  // Whether the address with this AddressKey is one of the proxies.
  bool Contains(const std::string& key) const { return keys_.count(key) != 0; }

  // The client of a request that a trusted proxy passed on: the right-most address
  // of X-Forwarded-For (over all its fields) that is not itself a trusted proxy,
  // written as the peer's host would be; when every one is a proxy, the left-most;
  // `peerHost` when the header is absent or empty.
  std::string ClientOf(const Headers& header, std::string_view peerHost) const;

 private:
  std::unordered_set<std::string> keys_;
};

}  // namespace zeltra::http
