#include "orm/credential.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

#include "config/settings.hpp"
#include "orm/names.hpp"
#include "platform/unicode/unicode.hpp"

namespace zeltra::orm {
namespace {

// Only the ASCII apostrophe, hyphen and space go; tabs, non-breaking spaces and
// typographic apostrophes stay.
std::string sanitize(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != '\'' && c != '-' && c != ' ') kept.push_back(c);
  }
  return unicode::ToLower(kept);
}

// Fetched once: fetching the algorithm costs more than digesting a short text.
const EVP_MD* sha1() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return algorithm;
}

}  // namespace

std::string Credential::GenerateUsername() const {
  return sanitize(Name) + "." + sanitize(Surname);
}

std::string Credential::GenerateSaltedPassword(std::string_view password) const {
  static_assert(config::PasswordSalt.size() == 4);
  std::string salted(password);
  salted += config::PasswordSalt;

  // The digest, then the salt as it is.
  std::array<unsigned char, SHA_DIGEST_LENGTH + 4> bytes{};
  unsigned int digestSize = 0;
  if (EVP_Digest(salted.data(), salted.size(), bytes.data(), &digestSize, sha1(), nullptr) != 1 ||
      digestSize != SHA_DIGEST_LENGTH) {
    throw std::runtime_error("SHA-1 digest failed");
  }
  std::copy(config::PasswordSalt.begin(), config::PasswordSalt.end(),
            bytes.begin() + SHA_DIGEST_LENGTH);

  std::array<unsigned char, 4 * bytes.size() / 3 + 1> encoded{};  // with the final NUL
  const int length = EVP_EncodeBlock(encoded.data(), bytes.data(), bytes.size());
  return std::string(reinterpret_cast<const char*>(encoded.data()), length);
}

std::string Credential::FullName() const {
  return orm::FullName(Surname, Name);
}

std::string Credential::ShownSurname() const {
  return ShownName(Surname);
}

}  // namespace zeltra::orm
