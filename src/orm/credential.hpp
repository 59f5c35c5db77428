// The credential block that every person record embeds: name, surname and the
// generated user name, password digest and e-mail address.
#pragma once

#include <boost/describe.hpp>
#include <string>
#include <string_view>

namespace zeltra::orm {

struct Credential {
  std::string Name;
  std::string Surname;
  std::string Username;
  std::string Password;  // salted digest, never the clear password
  std::string Email;
  std::string TelephoneNumber;

  // sanitize(Name) "." sanitize(Surname); changes nothing.
  std::string GenerateUsername() const;

  // Base64 of SHA-1(password bytes, salt bytes) followed by the salt: 32 characters.
  std::string GenerateSaltedPassword(std::string_view password) const;

  // For the pages: "Surname Name" (see FullName in names.hpp), and the surname or
  // "(no name)" for a link that shows the surname alone.
  std::string FullName() const;
  std::string ShownSurname() const;
};

BOOST_DESCRIBE_STRUCT(Credential, (),
                      (Name, Surname, Username, Password, Email, TelephoneNumber, FullName,
                       ShownSurname))

}  // namespace zeltra::orm
