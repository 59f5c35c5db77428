// The one short message that the page after an action shows ("Teacher Maria Rossi
// added"). An action answers with a redirect, or with JSON that a script follows, so
// the message travels to the next page in a signed cookie of its own that lives a
// minute; the page that shows it clears it.
#pragma once

#include <boost/describe.hpp>
#include <chrono>
#include <string>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"

namespace zeltra::api {

struct ActionNotice {
  std::string Text;     // empty: no message
  std::string UndoURL;  // where a POST takes the action back, when it can be
};
BOOST_DESCRIBE_STRUCT(ActionNotice, (), (Text, UndoURL))

// The cookie's name, and how long a message waits for its page.
inline constexpr const char* kNoticeName = "notice";
inline constexpr std::chrono::seconds kNoticeLifetime{60};

// Sets the message that the next page shows, replacing one not shown yet.
void SetNotice(http::ResponseWriter& w, std::string text, std::string undoURL = {});

// The message the request carries, cleared in the answer, for a page the browser
// navigates to. A request a script sends leaves it for the page that follows; a
// message past its minute, or not signed by us, is none.
ActionNotice TakeNotice(http::ResponseWriter& w, const http::Request& r);

}  // namespace zeltra::api
