// Any bytes: the form is decided without fault, a binary input converts or
// stops with a message, and whatever converts gives exactly the output
// its ASCII twin (the same facets written as text) gives; a first pass
// that bends and surveys at once gives, unless it stops, the bytes of the
// plain conversion and the survey of the pass that only surveys.
#include "app/console_echo.h"
#include "conversion/part_conversion.h"
#include "conversion/part_survey.h"
#include "stl/binary/binary_reader.h"
#include "stl/input_form.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr float radius = 0.5f;
constexpr double tolerance = 0.01;

struct Run {
    tubewrap::ConversionOutcome outcome;
    std::string output;
    std::string console;
};

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

// Converts the bytes, read in the given form, to the given output form.
Run convert(std::string_view bytes, tubewrap::InputForm form, std::size_t read_capacity,
            tubewrap::OutputForm output, tubewrap::NormalSource normals,
            tubewrap::SpeculativeSurvey* speculation = nullptr) {
    Run run{};
    tubewrap::ByteReader in = tubewrap::make_memory_reader(bytes, read_capacity);
    tubewrap::ByteWriter out = tubewrap::make_capture_writer(run.output, 4096);
    tubewrap::ByteWriter console = tubewrap::make_capture_writer(run.console, 4096);
    tubewrap::ensure_available(in, tubewrap::binary_head_size);
    // A small wrap memo, so that binary output takes records in runs (and
    // its slots collide).
    static tubewrap::XAngleSlot x_angle_slots[16];
    for (tubewrap::XAngleSlot& slot : x_angle_slots) {
        slot = tubewrap::XAngleSlot{};
    }
    tubewrap::XAngleMemo wraps = tubewrap::make_x_angle_memo(x_angle_slots, 16, radius);
    tubewrap::ConversionSettings settings;
    settings.bend.radius = radius;
    settings.output = output;
    settings.normals = normals;
    tubewrap::PassContext context;
    context.x_angle_memo = &wraps;
    context.echo = tubewrap::console_echo(console);
    run.outcome =
        tubewrap::convert_part(in, {form, -1}, out, settings, context, speculation).outcome;
    tubewrap::flush_writer(out);
    tubewrap::flush_writer(console);
    return run;
}

bool same_survey(const tubewrap::PartSurvey& a, const tubewrap::PartSurvey& b) {
    return a.facets == b.facets && a.width_sum == b.width_sum && a.largest_x == b.largest_x &&
           a.largest_y == b.largest_y && a.farthest == b.farthest &&
           a.deviation_uncut == b.deviation_uncut &&
           a.deviation_per_width == b.deviation_per_width &&
           a.narrowest_per_deviation == b.narrowest_per_deviation && a.spacing == b.spacing &&
           a.spacing_bound == b.spacing_bound;
}

// The speculative first pass against the plain conversion and the survey.
void check_speculation(std::string_view bytes, std::size_t capacity, const Run& plain) {
    tubewrap::SpeculativeSurvey speculation{tubewrap::start_survey(radius, tolerance)};
    const Run run =
        convert(bytes, tubewrap::InputForm::binary, capacity, tubewrap::OutputForm::binary,
                tubewrap::NormalSource::from_bent_vertices, &speculation);
    if (run.outcome == tubewrap::ConversionOutcome::bet_lost) {
        if (tubewrap::speculation_stands(speculation)) {
            fail("a speculative pass stopped with its bet standing");
        }
        return;
    }
    if (run.outcome != tubewrap::ConversionOutcome::completed || run.output != plain.output) {
        fail("a speculative pass wrote other bytes than the plain conversion");
    }
    tubewrap::ByteReader in = tubewrap::make_memory_reader(bytes, capacity);
    tubewrap::ensure_available(in, tubewrap::binary_head_size);
    tubewrap::PartSurvey survey = tubewrap::start_survey(radius, tolerance);
    tubewrap::InputFault fault;
    tubewrap::PassContext context;
    if (!tubewrap::survey_part(in, {tubewrap::InputForm::binary, -1}, tubewrap::plain_bend(radius),
                               survey, fault, context) ||
        !same_survey(survey, speculation.survey)) {
        fail("a speculative pass surveyed otherwise than the survey");
    }
}

std::string ascii_twin(std::string_view bytes, std::uint32_t count) {
    std::string text = "solid twin\n";
    char number[40];
    const auto add = [&](const tubewrap::Point& p) {
        for (float v : {p.x, p.y, p.z}) {
            std::snprintf(number, sizeof number, " %.9g", static_cast<double>(v));
            text += number;
        }
        text += "\n";
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const tubewrap::Facet facet = tubewrap::binary_record_facet(
            bytes.data() + tubewrap::binary_head_size + tubewrap::binary_record_size * i);
        text += "facet normal";
        add(facet.normal);
        text += "outer loop\n";
        for (const tubewrap::Point& v : facet.vertices) {
            text += "vertex";
            add(v);
        }
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid twin\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view head = bytes.substr(0, tubewrap::binary_head_size);
    // Known size (a file), and unknown (a pipe): a binary stream whose
    // length does not fit its count must then stop with an error.
    const tubewrap::InputForm known = tubewrap::form_of_head(head, static_cast<long long>(size));
    const tubewrap::InputForm streamed = tubewrap::form_of_head(head, -1);
    if (head.size() < tubewrap::binary_head_size) {
        return 0;
    }
    const std::uint32_t count = tubewrap::binary_facet_count(head);
    const bool fits =
        size == tubewrap::binary_head_size + std::size_t{tubewrap::binary_record_size} * count;
    if ((known == tubewrap::InputForm::binary) != fits) {
        fail("the size rule decided wrongly");
    }
    if (streamed != tubewrap::InputForm::binary) {
        return 0;
    }
    const std::size_t capacities[] = {84, 128, 4096};
    const std::size_t capacity = capacities[data[0] % 3];
    const Run run = convert(bytes, tubewrap::InputForm::binary, capacity,
                            tubewrap::OutputForm::ascii, tubewrap::NormalSource::as_read);
    if (!fits && run.outcome != tubewrap::ConversionOutcome::input_error) {
        fail("a binary stream of the wrong length converted");
    }
    if (run.outcome != tubewrap::ConversionOutcome::completed) {
        return 0;
    }
    if (run.output.find("inf") != std::string::npos ||
        run.output.find("nan") != std::string::npos) {
        fail("a non-finite number was written");
    }
    const std::string twin = ascii_twin(bytes, count);
    const Run twin_run = convert(twin, tubewrap::InputForm::ascii, 4096,
                                 tubewrap::OutputForm::ascii, tubewrap::NormalSource::as_read);
    if (twin_run.outcome != tubewrap::ConversionOutcome::completed ||
        twin_run.output != run.output) {
        fail("the binary input and its ASCII twin differ");
    }
    // Binary out, normals computed: the same records from either form,
    // the attribute bytes aside (0 from text); the text form's count is
    // put right by the caller, so the heads are not compared.
    const Run binary_out =
        convert(bytes, tubewrap::InputForm::binary, capacity, tubewrap::OutputForm::binary,
                tubewrap::NormalSource::from_bent_vertices);
    const Run twin_out =
        convert(twin, tubewrap::InputForm::ascii, 4096, tubewrap::OutputForm::binary,
                tubewrap::NormalSource::from_bent_vertices);
    if (binary_out.outcome != tubewrap::ConversionOutcome::completed ||
        twin_out.outcome != tubewrap::ConversionOutcome::completed ||
        binary_out.output.size() != size || twin_out.output.size() != size) {
        fail("binary output of the wrong size");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = tubewrap::binary_head_size + tubewrap::binary_record_size * i;
        if (binary_out.output.compare(at, 48, twin_out.output, at, 48) != 0 ||
            binary_out.output.compare(at + 48, 2, bytes, at + 48, 2) != 0 ||
            twin_out.output.compare(at + 48, 2, std::string(2, '\0')) != 0) {
            fail("the binary output of the two forms differs");
        }
    }
    check_speculation(bytes, capacity, binary_out);
    return 0;
}
