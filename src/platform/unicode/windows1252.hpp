// Texts in Windows-1252, the code page older spreadsheet programs save western
// European text in, brought to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zeltra::unicode {

// Whether the whole text is well-formed UTF-8.
bool IsUTF8(std::string_view text);

// The text read as Windows-1252: bytes below 0x80 stay, the others become their
// characters (the five bytes the code page leaves unassigned become the control
// characters of the same value, as browsers read them). Always succeeds.
std::string FromWindows1252(std::string_view text);

}  // namespace zeltra::unicode
