// Why an input cannot be converted, whatever its form: a fault of STL
// text or records (or of their bend), or of a 3MF package. It lives above
// both readers, so that neither knows of the other.
#pragma once

#include "stl/stl_fault.h"
#include "threemf/package_fault.h"

#include <utility>

namespace tubewrap {

struct InputFault : StlFault {
    bool of_package = false; // a 3MF package that cannot be read: `package` says why
    PackageFault package;
};

inline InputFault package_input_fault(PackageFault&& package) {
    InputFault fault;
    fault.of_package = true;
    fault.package = std::move(package);
    return fault;
}

} // namespace tubewrap
