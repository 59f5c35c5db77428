// Teachers' names in scripts other than Latin, with combining accents and with
// characters beyond the Basic Multilingual Plane, with the user name each gets and
// its password digest (worked out as in known_digests.hpp), for the tests that carry
// them through the store, the import and the pages.
#pragma once

#include <string>
#include <vector>

namespace zeltra::testing {

struct UnicodeName {
  std::string what, name, surname, username, digest;
};

inline const std::vector<UnicodeName>& UnicodeNames() {
  static const std::vector<UnicodeName> all = {
      {"Polish", "Łukasz", "Żółkiewski-Brzęczyszczykiewicz", "łukasz.żółkiewskibrzęczyszczykiewicz",
       "yA0IhJBiOHUqB+Ok4UBz+AQ4x056M2xU"},
      {"Greek", "Σωκράτης", "Παπαδόπουλος", "σωκράτης.παπαδόπουλος",
       "xl8KgrpH/HpltnQxXNdUH1aEcHt6M2xU"},
      {"Cyrillic", "Дмитрий", "Шостакович", "дмитрий.шостакович",
       "ih+vvB3X/dLtq5zXR9haSrLRnUd6M2xU"},
      {"Turkish", "İlker", "Işıkoğlu", "ilker.işıkoğlu", "M+EtGbiFIsDRGNFMzQKoaTWozRt6M2xU"},
      {"combining accents", "Zoe\u0308", "Re\u0301nier", "zoe\u0308.re\u0301nier",
       "TW+pYuj+ZS8opukLSLWFZG9HsaV6M2xU"},
      // Four bytes in UTF-8 each: beyond MariaDB's three-byte utf8.
      {"emoji", "Zoë 😀", "Dupré", "zoë😀.dupré", "OHdg3FlXRbEkrt8EtKuc/JeVs816M2xU"},
      {"CJK extension B", "𠮷野", "𩸽田", "𠮷野.𩸽田", "MST4gvBJZnI2tMFCd/g0ay65rIp6M2xU"},
  };
  return all;
}

}  // namespace zeltra::testing
