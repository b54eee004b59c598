#include "stl/conversion_run.h"

namespace tubewrap {

Converted convert_with(const std::string& text, float radius, std::size_t read_capacity,
                       std::size_t write_capacity, std::size_t console_capacity) {
    Converted result{};
    ByteReader in = make_memory_reader(text, read_capacity);
    ByteWriter out = make_capture_writer(result.output, write_capacity);
    ByteWriter console = make_capture_writer(result.console, console_capacity);
    result.outcome = convert_facets(in, out, console, radius);
    flush_writer(out);
    flush_writer(console);
    return result;
}

Converted convert_stepwise(const std::string& text, float radius, std::size_t read_capacity) {
    return convert_with(text, radius, read_capacity, 64);
}

} // namespace tubewrap
