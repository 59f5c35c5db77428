/*
 * The returned handler owns the wrapped one and the field list, which it applies anew for each
 * request.
 */
#include "platform/http/default_headers.hpp"

namespace zeltra::http {

Handler WithHeaders(Handler handler, HeaderFields fields) {
  return [handler = std::move(handler), fields = std::move(fields)](ResponseWriter& w, Request& r) {
    for (const auto& [name, value] : fields) w.Header().Set(name, value);
    handler(w, r);
  };
}

}  // namespace zeltra::http
