// A package's part names, as relationships and model parts write them,
// mapped to the names of the ZIP entries that hold them. A part name is a
// URI path: it starts with "/", and a byte that a URI may not hold as it
// is (a space, a letter beyond ASCII) is written as "%" and two hex
// digits, so "/3D/my%20part.model" is the entry "3D/my part.model".
#pragma once

#include <string>
#include <string_view>

namespace tubewrap {

// The entry name of a part name: its leading "/" taken off and each escape
// decoded to its byte. false, with `entry` the name as written less its
// "/", where an escape is cut short or not hex, or decodes to a "/" or a
// "\", which would cut a segment in two: no part has such a name.
bool part_entry_name(std::string_view part, std::string& entry);

} // namespace tubewrap
