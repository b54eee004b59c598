// What only the Windows build needs beyond os.h: Windows speaks UTF-16 in
// its names and arguments, the tool UTF-8 everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tubewrap {

// UTF-16 to UTF-8. A lone surrogate, which a Windows name may hold, is
// written as the three bytes its code would take, so that utf8_to_utf16
// gives the very name back.
std::string utf16_to_utf8(std::wstring_view text);

// UTF-8 (with lone surrogates as above) to UTF-16 in `out`, terminated.
// Returns 0, EILSEQ for bytes that are no such text, or ENAMETOOLONG when
// `capacity` units cannot hold it with the terminator.
int utf8_to_utf16(const char* text, wchar_t* out, std::size_t capacity);

// The arguments wmain was given, as UTF-8, null-terminated; they last for
// the run.
char** utf8_arguments(int argc, wchar_t** argv);

} // namespace tubewrap
