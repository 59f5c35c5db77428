// The stored password digests of the user names the tests make, worked out once
// outside the program, with the built-in salt "z3lT":
//   (printf NAME; printf z3lT) | openssl dgst -sha1 -binary | (cat; printf z3lT) | base64
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "config/settings.hpp"

namespace zeltra::testing {

inline std::string KnownDigest(const std::string& username) {
  static const std::map<std::string, std::string> digests = {
      {".", "cW2iLs02Fv62glwSBIWGDcZWII16M2xU"},
      {"anna.bianchi", "baMAYNqvZfFksm0dotFL9U5vPIh6M2xU"},
      {"anna.desantis", "HhdYuE3QurZFv7M3uu/eja6cfpB6M2xU"},
      {"elena.bruno", "VhKZYO+nJQYUX/SrcvhkHkggoI56M2xU"},
      {"jeanluc.oneil", "sorlSWbtugyDH9FxsqMhwbDUcHB6M2xU"},
      {"luca.russo", "0zoeRPFp0YMrR//0TYttit+Y8kF6M2xU"},
      {"mario.derossi", "MHFw4Ej6KAV6ORNNTsbySF7dq4F6M2xU"},
      {"mario.verdi", "NrNHt9uNOdNieEgCApVO2D5Yd696M2xU"},
      {"mariarosa.damiconeri", "Ap+pLou4uppwSrlcjZzzHMwO0nJ6M2xU"},
  };
  if (config::PasswordSalt != "z3lT")
    throw std::logic_error("the tests know the digests of salt z3lT");
  auto found = digests.find(username);
  if (found == digests.end()) throw std::logic_error("no known digest for " + username);
  return found->second;
}

}  // namespace zeltra::testing
