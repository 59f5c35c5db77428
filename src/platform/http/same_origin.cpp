#include "platform/http/same_origin.hpp"

#include <boost/url/parse.hpp>
#include <optional>
#include <string>

#include "platform/http/headers.hpp"
#include "platform/http/router.hpp"

namespace zeltra::http {
namespace {

struct HostPort {
  std::string_view host;  // as written, in the parsed text; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;
};

// The port a URL of the scheme means when it names none.
std::optional<std::uint16_t> defaultPort(boost::urls::scheme scheme) {
  if (scheme == boost::urls::scheme::http) return 80;
  if (scheme == boost::urls::scheme::https) return 443;
  return std::nullopt;
}

// The host and port of a Host header ("host", "host:port", "[v6]:port").
std::optional<HostPort> parseHost(std::string_view text) {
  auto authority = boost::urls::parse_authority(text);
  if (!authority || authority->has_userinfo() || authority->encoded_host().empty())
    return std::nullopt;
  HostPort out{authority->encoded_host(), std::nullopt};
  if (authority->has_port() && !authority->port().empty()) out.port = authority->port_number();
  return out;
}

struct Origin {
  HostPort at;  // the port filled in from the scheme when absent
  std::optional<std::uint16_t> schemePort;
};

// The host and port of an Origin header ("scheme://host[:port]"). Nothing for "null"
// or anything else that is no origin.
std::optional<Origin> parseOrigin(std::string_view text) {
  auto origin = boost::urls::parse_absolute_uri(text);
  if (!origin || !origin->has_authority() || origin->has_userinfo() ||
      origin->encoded_host().empty() || !origin->encoded_path().empty() || origin->has_query())
    return std::nullopt;
  Origin out{{origin->encoded_host(), std::nullopt}, defaultPort(origin->scheme_id())};
  out.at.port = origin->has_port() && !origin->port().empty()
                    ? std::optional<std::uint16_t>(origin->port_number())
                    : out.schemePort;
  return out;
}

// A Host without a port means the default port of the scheme the browser used,
// which the Origin tells: "https://school.example" matches Host "school.example"
// behind a proxy that ends TLS.
bool sameHostAndPort(std::string_view origin, std::string_view host) {
  auto from = parseOrigin(origin);
  auto to = parseHost(host);
  if (!from || !to || !EqualFold(from->at.host, to->host)) return false;
  auto port = to->port ? to->port : from->schemePort;
  return port && port == from->at.port;
}

}  // namespace

bool IsSafeMethod(std::string_view method) {
  return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

bool FromOtherSite(const Request& r) {
  if (r.header.Has("Sec-Fetch-Site")) {
    std::string site = r.header.Get("Sec-Fetch-Site");
    return site != "same-origin" && site != "none";
  }
  if (!r.header.Has("Origin")) return false;
  return !sameHostAndPort(r.header.Get("Origin"), r.header.Get("Host"));
}

Handler SameOriginOnly(Handler handler) {
  return [handler = std::move(handler)](ResponseWriter& w, Request& r) {
    if (!IsSafeMethod(r.method) && FromOtherSite(r)) {
      WriteError(w, kOtherSiteRefused, 403);
      return;
    }
    handler(w, r);
  };
}

}  // namespace zeltra::http
