// Any bytes read as a 3MF package: the first byte picks whether the rest
// is the package itself (damaged ZIPs) or the text of its model part,
// packed here into a sound package (damaged XML, the model's structure).
// Every facet is read to the end or the first fault, then read again from
// the start: both passes give the same facets and the same fault, every
// coordinate read is finite, and a fault is never reported as success.
#include "package/zip_writer.h"
#include "threemf/package_input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

// Enough facets to meet every path, few enough that a model repeating one
// object many times cannot take long.
constexpr unsigned long long facets_read = 1u << 12;

std::string packed_model(std::string_view model) {
    std::string package;
    tubewrap::ByteWriter out = tubewrap::make_capture_writer(package, 4096);
    auto zip = std::make_unique<tubewrap::ZipWriter>();
    tubewrap::start_zip(*zip, out);
    tubewrap::ByteWriter* entry = tubewrap::start_entry(*zip, "3D/3dmodel.model");
    if (entry == nullptr) {
        fail("the writer refused the model part");
    }
    tubewrap::write_bytes(*entry, model.data(), model.size());
    tubewrap::finish_entry(*zip);
    if (!tubewrap::finish_zip(*zip)) {
        fail("the writer failed");
    }
    return package;
}

struct Pass {
    std::vector<float> corners;
    tubewrap::ModelRead end = tubewrap::ModelRead::end;
    tubewrap::PackageFault fault;
};

Pass read_pass(tubewrap::PackageInput& package) {
    Pass pass;
    tubewrap::Facet facet;
    for (unsigned long long n = 0; n < facets_read; ++n) {
        pass.end = tubewrap::read_package_facet(package, facet, pass.fault);
        if (pass.end != tubewrap::ModelRead::facet) {
            break;
        }
        for (const tubewrap::Point& v : facet.vertices) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                fail("a corner read is not finite");
            }
            pass.corners.insert(pass.corners.end(), {v.x, v.y, v.z});
        }
    }
    if (pass.end == tubewrap::ModelRead::fault &&
        pass.fault.kind == tubewrap::PackageFaultKind::none) {
        fail("a read failed with no fault");
    }
    return pass;
}

bool same_corners(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string bytes = (data[0] & 1) != 0 ? std::string(rest) : packed_model(rest);

    auto package = std::make_unique<tubewrap::PackageInput>();
    tubewrap::PackageFault fault;
    if (!tubewrap::open_package_memory(*package, bytes, fault)) {
        if (fault.kind == tubewrap::PackageFaultKind::none) {
            fail("the package did not open, with no fault");
        }
        tubewrap::close_package(*package);
        return 0;
    }
    const Pass first = read_pass(*package);
    if (!tubewrap::restart_package(*package, fault)) {
        if (first.end != tubewrap::ModelRead::fault) {
            fail("a package read cleanly did not restart");
        }
        tubewrap::close_package(*package);
        return 0;
    }
    const Pass second = read_pass(*package);
    if (!same_corners(first.corners, second.corners) || first.end != second.end ||
        first.fault.kind != second.fault.kind ||
        first.fault.model.kind != second.fault.model.kind) {
        fail("a second pass read otherwise");
    }
    tubewrap::close_package(*package);
    return 0;
}
