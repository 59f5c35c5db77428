// The administrator's login and logout.
#pragma once

#include <string>
#include <string_view>

#include "platform/error/error.hpp"

namespace zeltra::api {

// The authenticated user; the administrator is the only one there is.
struct User {
  std::string Name;
  bool Admin = false;
};

// The administrator when the user name and password match the settings, else the
// error "Authentication failed!". Logs both user names (the submitted one escaped,
// so that it stays on its line), never a password.
Result<User> queryDB(std::string_view username, std::string_view password);

// The signed login token for the user, valid for 24 hours.
Result<std::string> getToken(std::string_view username, std::string_view password);

}  // namespace zeltra::api
