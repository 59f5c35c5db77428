// Requests from other sites: what a browser says of where a request comes from
// (Sec-Fetch-Site, else Origin against Host), and a wrapper that refuses the ones
// that would change something.
#pragma once

#include <string_view>

#include "platform/http/handler.hpp"
#include "platform/http/request.hpp"

namespace zeltra::http {

// The text of the 403 answer to a refused request.
inline constexpr std::string_view kOtherSiteRefused =
    "Forbidden: a request from another site may not change anything here.";

// GET, HEAD and OPTIONS: methods that must not change anything.
bool IsSafeMethod(std::string_view method);

// True when a browser sent the request on behalf of another site's page: its
// Sec-Fetch-Site is present and neither "same-origin" nor "none"; or, without that
// header, its Origin is present and names another host or port than its Host. A
// request with neither header (not from a browser) is from no other site.
bool FromOtherSite(const Request& r);

// Answers 403 with kOtherSiteRefused, without reading the body or calling `handler`,
// when a request of any method but GET, HEAD and OPTIONS comes from another site.
Handler SameOriginOnly(Handler handler);

}  // namespace zeltra::http
