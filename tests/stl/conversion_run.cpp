#include "stl/conversion_run.h"

#include <vector>

namespace tubewrap {

Converted convert_text(const std::string& text, float radius, const ConversionSetup& setup) {
    Converted result{};
    ByteReader in = make_memory_reader(text, setup.read_capacity);
    ByteWriter out = make_capture_writer(result.output, setup.write_capacity);
    ByteWriter console = make_capture_writer(result.console, setup.console_capacity);
    std::vector<CachedLine> slots(setup.memo_slots);
    FacetMemo memo = make_facet_memo(slots.data(), slots.size());
    const ConversionResult converted =
        convert_facets(in, out, console, radius, ConversionOptions{setup.path, &memo});
    result.outcome = converted.outcome;
    result.stats = converted.stats;
    flush_writer(out);
    flush_writer(console);
    return result;
}

Converted convert_stepwise(const std::string& text, float radius, std::size_t read_capacity) {
    ConversionSetup setup;
    setup.path = FacetPath::stepwise_only;
    setup.read_capacity = read_capacity;
    return convert_text(text, radius, setup);
}

std::string with_room_after(const std::string& text) {
    return text + std::string(1200, ' ');
}

} // namespace tubewrap
