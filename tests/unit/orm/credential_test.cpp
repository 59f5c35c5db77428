/*
 * Checks the two values a credential derives: a username from name and surname, and a salted
 * digest from a password. The username cases set both fields and compare the whole result, whereas
 * the digest tests use one default credential, since the password comes in as an argument. One
 * digest test checks properties such as length and repeatability, and the other compares exact
 * texts that hold for a single configured salt.
 */
#include "orm/credential.hpp"

#include <gtest/gtest.h>

#include <string>

#include "config/settings.hpp"

namespace zeltra::orm {
namespace {

TEST(CredentialTest, GenerateUsername) {
  struct Case {
    std::string name, surname, want;
  };
  // The expected names are lower-cased, lose their spaces, ASCII apostrophes and hyphens, and are
  // joined by one dot. Other characters stay, so "J.R." keeps its own dots and gives
  // "j.r..smith2", and two parts with nothing left still give ".".
  const Case cases[] = {
      {"Maria Rosa", "D'Amico-Neri", "mariarosa.damiconeri"},
      {"Anna", "De Santis", "anna.desantis"},
      {"ANNA", "de santis", "anna.desantis"},
      {"Jean-Luc", "O'Neil", "jeanluc.oneil"},
      {"J.R.", "Smith2", "j.r..smith2"},
      {"Anna", "D\u2019Amico", "anna.d\u2019amico"},  // typographic apostrophe stays
      {"Anna\tMaria", "De\u00A0Santis", "anna\tmaria.de\u00A0santis"},  // tab, NBSP stay
      {"", "", "."},
      {" - ' ", "'", "."},
      {"ÉLODIE", "LÆTITIA-ÇÀ", "élodie.lætitiaçà"},
      {"ΣΩΚΡΆΤΗΣ", "Παπαδόπουλος", "σωκράτησ.παπαδόπουλος"},  // simple mapping: no final sigma
      {"ДМИТРИЙ", "Шостакович", "дмитрий.шостакович"},
      {"İlker", "Straße", "ilker.straße"},
  };
  for (const auto& c : cases) {
    Credential credential;
    credential.Name = c.name;
    credential.Surname = c.surname;
    EXPECT_EQ(credential.GenerateUsername(), c.want) << c.name << " " << c.surname;
    EXPECT_EQ(credential.Name, c.name);  // changes nothing
  }
}

TEST(CredentialTest, GenerateSaltedPassword) {
  const Credential credential;
  const std::string passwords[] = {
      "", ".", "pw", "mariarosa.damiconeri", "Pässwörd", std::string(1000, 'x')};
  // The encoded bytes are a 20-byte SHA-1 and then the salt. Those 160 bits end inside the 27th
  // base64 character, so the characters from index 27 on depend on the salt alone and must match
  // for every password.
  const std::string last5 = credential.GenerateSaltedPassword("").substr(27);
  for (const auto& password : passwords) {
    const std::string digest = credential.GenerateSaltedPassword(password);
    EXPECT_EQ(digest.size(), 32u) << password;
    EXPECT_EQ(digest.substr(27), last5) << password;  // salt bits only
    EXPECT_EQ(digest, credential.GenerateSaltedPassword(password));
  }
  EXPECT_NE(credential.GenerateSaltedPassword("a"), credential.GenerateSaltedPassword("b"));
}

// Expected texts made once with openssl: (printf PW; printf SALT) | openssl dgst
// -sha1 -binary | (cat; printf SALT) | base64.
TEST(CredentialTest, KnownDigests) {
  // The salt enters both the hash and the encoded tail, so under another salt none of the texts
  // below could match.
  if (config::PasswordSalt != "z3lT") GTEST_SKIP() << "built with another salt";
  struct Case {
    std::string password, want;
  };
  const Case cases[] = {
      {"pw", "4tyfkBEuhibxB04QfoIGSg1HBtx6M2xU"},
      {".", "cW2iLs02Fv62glwSBIWGDcZWII16M2xU"},
      {"mariarosa.damiconeri", "Ap+pLou4uppwSrlcjZzzHMwO0nJ6M2xU"},
      {"Pässwörd", "DxCd7sUD7N5d9/O7kErDzIaR0lx6M2xU"},
  };
  const Credential credential;
  for (const auto& c : cases) EXPECT_EQ(credential.GenerateSaltedPassword(c.password), c.want);
}

}  // namespace
}  // namespace zeltra::orm
