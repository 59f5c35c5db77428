// Teachers' names in scripts other than Latin, with combining accents and with
// characters beyond the Basic Multilingual Plane, with the
// user name each gets, for the tests that carry them through the store, the import
// and the pages.
#pragma once

#include <string>
#include <vector>

namespace zeltra::testing {

struct UnicodeName {
  std::string what, name, surname, username;
};

inline const std::vector<UnicodeName>& UnicodeNames() {
  static const std::vector<UnicodeName> all = {
      {"Polish", "Łukasz", "Żółkiewski-Brzęczyszczykiewicz",
       "łukasz.żółkiewskibrzęczyszczykiewicz"},
      {"Greek", "Σωκράτης", "Παπαδόπουλος", "σωκράτης.παπαδόπουλος"},
      {"Cyrillic", "Дмитрий", "Шостакович", "дмитрий.шостакович"},
      {"Turkish", "İlker", "Işıkoğlu", "ilker.işıkoğlu"},
      {"combining accents", "Zoe\u0308", "Re\u0301nier", "zoe\u0308.re\u0301nier"},
      // Four bytes in UTF-8 each: beyond MariaDB's three-byte utf8.
      {"emoji", "Zoë 😀", "Dupré", "zoë😀.dupré"},
      {"CJK extension B", "𠮷野", "𩸽田", "𠮷野.𩸽田"},
  };
  return all;
}

}  // namespace zeltra::testing
