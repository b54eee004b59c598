// Any input must convert or stop with a message: no crash, no write past a
// buffer, no "inf" or "nan" in the output, and a completed output always
// ends with the end line. Facets taken straight from the buffer must come
// out exactly as step by step.
#include "stl/facet_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Run {
    tubewrap::ConversionOutcome outcome;
    std::string output;
    std::string console;
};

Run convert(std::string_view text, std::size_t read_capacity, std::size_t write_capacity) {
    Run run{};
    tubewrap::ByteReader in = tubewrap::make_memory_reader(text, read_capacity);
    tubewrap::ByteWriter out = tubewrap::make_capture_writer(run.output, write_capacity);
    tubewrap::ByteWriter shown = tubewrap::make_capture_writer(run.console, write_capacity);
    run.outcome = tubewrap::convert_facets(in, out, shown, 0.5f);
    tubewrap::flush_writer(out);
    tubewrap::flush_writer(shown);
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // A tiny read buffer puts every lexeme across refills sooner or later;
    // roomy ones let facets be taken straight from the buffer, whole or
    // cut short by its end. The first byte picks.
    const std::size_t capacities[] = {7, 700, 4096};
    const std::size_t capacity = capacities[size > 0 ? data[0] % 3 : 0];
    // An output buffer of 64 bytes is too small for a facet's text, so
    // that run goes step by step.
    const Run fast = convert(text, capacity, 4096);
    const Run stepwise = convert(text, capacity, 64);
    if (fast.outcome != stepwise.outcome || fast.output != stepwise.output ||
        fast.console != stepwise.console) {
        std::abort();
    }
    if (fast.output.find("inf") != std::string::npos ||
        fast.output.find("nan") != std::string::npos) {
        std::abort();
    }
    if (fast.outcome == tubewrap::ConversionOutcome::completed &&
        !fast.output.ends_with("endsolid\r\n")) {
        std::abort();
    }
    return 0;
}
