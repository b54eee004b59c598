#include "conversion/conversion_run.h"
#include "app/console_echo.h"

#include "app/messages.h"
#include "stl/input_form.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace tubewrap {

Converted convert_bytes(const std::string& bytes, InputForm form, float radius,
                        const ConversionSetup& setup) {
    Converted result{};
    ByteReader in = make_memory_reader(bytes, setup.read_capacity);
    ByteWriter out = make_capture_writer(result.output, setup.write_capacity);
    ByteWriter console = make_capture_writer(result.console, setup.console_capacity);
    std::vector<LineTextSlot> slots(setup.memo_slots);
    FusedTextState memo = make_fused_text_state(slots.data(), slots.size());
    std::vector<XAngleSlot> x_angle_slots(setup.x_angle_slots);
    XAngleMemo wraps{};
    if (setup.x_angle_slots != 0) {
        wraps = make_x_angle_memo(x_angle_slots.data(), x_angle_slots.size(), radius);
    }
    ConversionSettings settings;
    settings.bend.radius = radius;
    settings.output = setup.output;
    settings.normals = setup.normals;
    settings.path = setup.path;
    settings.binary_header = "test header";
    settings.every_solid = setup.every_solid;
    PassContext context;
    context.fused_text = &memo;
    context.x_angle_memo = setup.x_angle_slots != 0 ? &wraps : nullptr;
    context.echo = setup.echo ? console_echo(console) : EchoHook{};
    context.cuts = setup.cuts;
    ensure_available(in, 84);
    const ConversionResult converted =
        convert_part(in, {form, static_cast<long long>(bytes.size())}, out, settings, context,
                     setup.speculation);
    if (converted.outcome == ConversionOutcome::input_error) {
        show_input_fault(console, FaultVoice::dialogue, "", converted.fault);
    }
    result.outcome = converted.outcome;
    result.stats = converted.stats;
    result.facets_read = converted.facets_read;
    result.facets_written = converted.facets_written;
    result.solids = converted.solids;
    result.span = converted.span;
    flush_writer(out);
    flush_writer(console);
    return result;
}

std::string with_count(const Converted& converted) {
    std::string output = converted.output;
    if (output.starts_with("solid")) {
        return output;
    }
    const auto count = static_cast<std::uint32_t>(converted.facets_written);
    for (std::size_t i = 0; i < 4; ++i) {
        output[80 + i] = static_cast<char>(count >> (8 * i) & 0xffu);
    }
    return output;
}

Converted convert_text(const std::string& text, float radius, const ConversionSetup& setup) {
    return convert_bytes(text, InputForm::ascii, radius, setup);
}

Converted convert_stepwise(const std::string& text, float radius, std::size_t read_capacity,
                           bool every_solid) {
    ConversionSetup setup;
    setup.path = FacetPath::stepwise_only;
    setup.read_capacity = read_capacity;
    setup.every_solid = every_solid;
    return convert_text(text, radius, setup);
}

std::string with_room_after(const std::string& text) {
    return text + std::string(1200, ' ');
}

namespace {

void put_float(std::string& bytes, float value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    bytes.append(raw, 4);
}

} // namespace

std::string binary_head(std::uint32_t count, const std::string& header) {
    std::string bytes = header;
    bytes.resize(binary_header_size, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((count >> (8 * i)) & 0xff);
    }
    return bytes;
}

std::string binary_record(const Facet& facet) {
    std::string bytes;
    for (const Point* p :
         {&facet.normal, &facet.vertices[0], &facet.vertices[1], &facet.vertices[2]}) {
        put_float(bytes, p->x);
        put_float(bytes, p->y);
        put_float(bytes, p->z);
    }
    bytes += static_cast<char>(facet.attribute & 0xff);
    bytes += static_cast<char>(facet.attribute >> 8);
    return bytes;
}

std::string binary_file(const std::vector<Facet>& facets) {
    std::string bytes = binary_head(static_cast<std::uint32_t>(facets.size()));
    for (const Facet& facet : facets) {
        bytes += binary_record(facet);
    }
    return bytes;
}

// The same facets as ASCII, with digits enough to give the same floats.
std::string ascii_twin(const std::vector<Facet>& facets) {
    std::string text = "solid twin\n";
    char number[40];
    const auto add = [&](const Point& p) {
        for (float v : {p.x, p.y, p.z}) {
            std::snprintf(number, sizeof number, " %.9g", static_cast<double>(v));
            text += number;
        }
        text += "\n";
    };
    for (const Facet& facet : facets) {
        text += "facet normal";
        add(facet.normal);
        text += "outer loop\n";
        for (const Point& v : facet.vertices) {
            text += "vertex";
            add(v);
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid twin\n";
}

std::string random_mesh(std::mt19937_64& random, const std::vector<std::string>& numbers) {
    auto pick = [&random](const auto& pool) -> const std::string& {
        return pool[random() % pool.size()];
    };
    static const std::vector<std::string> gaps = {" ",  " ",    " ",        "  ", "\t",
                                                  "\n", "\r\n", "\n      ", "\v", "\r\n\t"};
    static const std::vector<std::string> headers = {"facet normal",
                                                     "facet normal",
                                                     "FACET NORMAL",
                                                     "facet\tnormal",
                                                     "f n",
                                                     "facet normalX",
                                                     "facetfacetfacetfacet normal"};
    static const std::vector<std::string> openers = {"outer loop", "outer loop", "OUTER LOOP",
                                                     "outer\nloop"};
    static const std::vector<std::string> keywords = {"vertex", "vertex", "VERTEX", "v",
                                                      "vertex\n"};
    static const std::vector<std::string> closers = {"endloop endfacet", "ENDLOOP\nENDFACET",
                                                     "endloop\r\n  endfacet"};
    std::vector<std::string> lines;
    lines.reserve(12);
    for (int i = 0; i < 12; ++i) {
        lines.push_back(pick(keywords) + pick(gaps) + pick(numbers) + pick(gaps) + pick(numbers) +
                        pick(gaps) + pick(numbers));
    }
    std::string text = "solid part\n";
    const int facets = static_cast<int>(random() % 60);
    for (int f = 0; f < facets; ++f) {
        text += pick(gaps) + pick(headers) + " " + pick(numbers) + pick(gaps) + pick(numbers) +
                " " + pick(numbers) + "\n  " + pick(openers);
        for (int v = 0; v < 3; ++v) {
            text += (random() % 4 == 0 ? pick(gaps) : std::string("\n      ")) + pick(lines);
        }
        text += "\n" + pick(closers);
    }
    if (random() % 8 != 0) {
        text += "\nendsolid part\n";
    }
    return text;
}

} // namespace tubewrap
