#include "conversion/conversion_run.h"

#include "app/messages.h"

#include <vector>

namespace tubewrap {

Converted convert_bytes(const std::string& bytes, StlForm form, float radius,
                        const ConversionSetup& setup) {
    Converted result{};
    ByteReader in = make_memory_reader(bytes, setup.read_capacity);
    ByteWriter out = make_capture_writer(result.output, setup.write_capacity);
    ByteWriter console = make_capture_writer(result.console, setup.console_capacity);
    std::vector<CachedLine> slots(setup.memo_slots);
    FacetMemo memo = make_facet_memo(slots.data(), slots.size());
    std::vector<WrapSlot> wrap_slots(setup.wrap_slots);
    WrapMemo wraps{};
    if (setup.wrap_slots != 0) {
        wraps = make_wrap_memo(wrap_slots.data(), wrap_slots.size(), radius);
    }
    ConversionSettings settings;
    settings.radius = radius;
    settings.output = setup.output;
    settings.normals = setup.normals;
    settings.path = setup.path;
    settings.memo = &memo;
    settings.wraps = setup.wrap_slots != 0 ? &wraps : nullptr;
    settings.echo = setup.echo ? &console : nullptr;
    settings.binary_header = "test header";
    settings.speculation = setup.speculation;
    ensure_available(in, 84);
    const ConversionResult converted =
        convert_stl(in, {form, static_cast<long long>(bytes.size())}, out, settings);
    if (converted.outcome == ConversionOutcome::input_error) {
        show_dialogue_fault(console, converted.fault);
    }
    result.outcome = converted.outcome;
    result.stats = converted.stats;
    result.facets_read = converted.facets_read;
    result.facets_written = converted.facets_written;
    flush_writer(out);
    flush_writer(console);
    return result;
}

Converted convert_text(const std::string& text, float radius, const ConversionSetup& setup) {
    return convert_bytes(text, StlForm::ascii, radius, setup);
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
