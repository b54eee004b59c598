// Any input must convert or stop with a message: no crash, no write past a
// buffer, no "inf" or "nan" in the output, and a completed output always
// ends with the end line.
#include "stl/facet_conversion.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string output, console;
    // A tiny read buffer puts every lexeme across refills sooner or later;
    // a roomy one lets the number cache work. The first byte picks.
    std::size_t capacity = size > 0 && (data[0] & 1) != 0 ? 4096 : 7;
    tubewrap::ByteReader in = tubewrap::make_memory_reader(text, capacity);
    tubewrap::ByteWriter out = tubewrap::make_capture_writer(output, 64);
    tubewrap::ByteWriter shown = tubewrap::make_capture_writer(console, 64);
    tubewrap::ConversionOutcome outcome = tubewrap::convert_facets(in, out, shown, 0.5f);
    tubewrap::flush_writer(out);
    tubewrap::flush_writer(shown);
    if (output.find("inf") != std::string::npos || output.find("nan") != std::string::npos) {
        std::abort();
    }
    if (outcome == tubewrap::ConversionOutcome::completed && !output.ends_with("endsolid\r\n")) {
        std::abort();
    }
    return 0;
}
