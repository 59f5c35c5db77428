// Which Unicode code points are printable: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
#pragma once

namespace zeltra::http {

bool IsPrint(char32_t c);

}  // namespace zeltra::http
