/*
 * Finds which client a request came from when it may have passed through proxies. Configured proxy
 * addresses are parsed once into a set of byte keys, and each address met later is turned into the
 * same kind of key for lookup. ClientOf walks the X-Forwarded-For entries from the newest back to
 * the oldest and stops at the first that is not a known proxy. The entries are views into the
 * header values, so those strings must outlive the walk.
 */
#include "detail/forwarded.hpp"

#include <optional>

#include "detail/token.hpp"

namespace zeltra::http {
namespace {

namespace ip = boost::asio::ip;

// Brackets come off only as a pair around at least one character; "[]" is left as it is and fails
// to parse. The error_code overload turns bad text into nullopt instead of an exception.
std::optional<ip::address> parseAddress(std::string_view text) {
  // An IPv6 address may come in brackets.
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  boost::system::error_code ec;
  auto address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return address;
}

// Gives an IPv4-mapped IPv6 address its plain IPv4 form, so both spellings of one host compare and
// print alike.
ip::address unmapped(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

// The entries of every X-Forwarded-For field, in the order the hops added them.
std::vector<std::string_view> forwardedEntries(const std::vector<std::string>& fields) {
  std::vector<std::string_view> entries;
  for (std::string_view field : fields) {
    while (!field.empty()) {
      auto comma = field.find(',');
      // Without a comma, find gives npos and substr takes the whole rest. Blank entries are
      // dropped, so "a, ,b" yields a and b.
      std::string_view entry = TrimOWS(field.substr(0, comma));
      if (!entry.empty()) entries.push_back(entry);
      field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
    }
  }
  return entries;
}

}  // namespace

// The key is 4 bytes for IPv4 and 16 for IPv6, so the two families cannot collide.
std::string AddressKey(const ip::address& address) {
  ip::address plain = unmapped(address);
  if (plain.is_v4()) {
    auto bytes = plain.to_v4().to_bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  auto bytes = plain.to_v6().to_bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<TrustedProxies> TrustedProxies::Parse(const std::vector<std::string>& addresses) {
  TrustedProxies proxies;
  for (const std::string& text : addresses) {
    auto address = parseAddress(TrimOWS(text));
    // One bad address fails the whole list; the empty text counts as bad too.
    if (!address)
      return Error{ErrorCode::kInvalid, "http: trusted proxy '" + text + "' is not an IP address"};
    proxies.keys_.insert(AddressKey(*address));
  }
  return proxies;
}

std::string TrustedProxies::ClientOf(const Headers& header, std::string_view peerHost) const {
  // Must stay a named local: the entries view these strings until the return.
  const std::vector<std::string> fields = header.Values("X-Forwarded-For");
  auto entries = forwardedEntries(fields);
  if (entries.empty()) return std::string(peerHost);
  // What a proxy does not know as an address (a name, "unknown") is taken as written:
  // it still tells one client from another.
  auto shown = [](std::string_view entry, const std::optional<ip::address>& address) {
    return address ? unmapped(*address).to_string() : std::string(entry);
  };
  // With "a, b, p" and p a known proxy, the walk skips p and returns b; a is never looked at. Text
  // that is no address also ends the walk.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    auto address = parseAddress(*entry);
    if (!address || !Contains(AddressKey(*address))) return shown(*entry, address);
  }
  // Every entry is a known proxy, so the oldest one, nearest the origin, stands for the client.
  return shown(entries.front(), parseAddress(entries.front()));
}

}  // namespace zeltra::http
