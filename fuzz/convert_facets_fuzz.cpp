// Any input must convert or stop with a message: no crash, no write past a
// buffer, no "inf" or "nan" in the output, and a completed output always
// ends with the end line. Facets taken straight from the buffer must come
// out exactly as step by step, the survey of a refined run taken from the
// buffer must be the step-by-step survey to the bit, fault and all, and
// those paths and their memos must really run.
#include "app/console_echo.h"
#include "conversion/fused_text/buffered_conversion.h"
#include "conversion/part_conversion.h"
#include "conversion/part_survey.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Run {
    tubewrap::ConversionResult result;
    std::string output;
    std::string console;
};

// A small memo: set up cheaply for every input, and full of collisions.
constexpr std::size_t memo_slots = 64;
tubewrap::LineTextSlot slots[memo_slots];

Run convert(std::string_view text, std::size_t read_capacity, tubewrap::FacetPath path,
            tubewrap::NormalSource normals = tubewrap::NormalSource::as_read,
            bool every_solid = false) {
    Run run{};
    tubewrap::ByteReader in = tubewrap::make_memory_reader(text, read_capacity);
    tubewrap::ByteWriter out = tubewrap::make_capture_writer(run.output, 4096);
    tubewrap::ByteWriter shown = tubewrap::make_capture_writer(run.console, 4096);
    for (tubewrap::LineTextSlot& slot : slots) {
        slot = tubewrap::LineTextSlot{};
    }
    tubewrap::FusedTextState memo = tubewrap::make_fused_text_state(slots, memo_slots);
    tubewrap::ConversionSettings settings;
    settings.bend.radius = 0.5f;
    settings.path = path;
    settings.normals = normals;
    settings.every_solid = every_solid;
    tubewrap::PassContext context;
    context.fused_text = &memo;
    context.echo = tubewrap::console_echo(shown);
    run.result =
        tubewrap::convert_part(in, {tubewrap::InputForm::ascii, -1}, out, settings, context);
    tubewrap::flush_writer(out);
    tubewrap::flush_writer(shown);
    return run;
}

struct Surveyed {
    bool read;
    tubewrap::PartSurvey survey;
    tubewrap::InputFault fault;
    long long buffered_facets;
};

tubewrap::LinePointSlot line_point_slots[memo_slots];

// The survey at a radius and tolerance at which the part's facets often
// set the spacing.
Surveyed survey(std::string_view text, std::size_t read_capacity, bool buffered) {
    tubewrap::ByteReader in = tubewrap::make_memory_reader(text, read_capacity);
    for (tubewrap::LinePointSlot& slot : line_point_slots) {
        slot = tubewrap::LinePointSlot{};
    }
    tubewrap::BufferedTextState state =
        tubewrap::make_buffered_text_state(line_point_slots, memo_slots);
    Surveyed s{false, tubewrap::start_survey(0.5, 0.001), {}, 0};
    tubewrap::PassContext context;
    context.text_reading = buffered ? &state : nullptr;
    s.read = tubewrap::survey_part(in, {tubewrap::InputForm::ascii, -1}, tubewrap::plain_bend(0.5f),
                                   s.survey, s.fault, context);
    s.buffered_facets = state.buffered_facets;
    return s;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool same_survey(const tubewrap::PartSurvey& a, const tubewrap::PartSurvey& b) {
    return a.facets == b.facets && same_bits(a.width_sum, b.width_sum) &&
           same_bits(a.largest_x, b.largest_x) && same_bits(a.largest_y, b.largest_y) &&
           same_bits(a.farthest, b.farthest) && same_bits(a.deviation_uncut, b.deviation_uncut) &&
           same_bits(a.deviation_per_width, b.deviation_per_width) &&
           same_bits(a.narrowest_per_deviation, b.narrowest_per_deviation) &&
           same_bits(a.spacing, b.spacing) && a.spacing_bound == b.spacing_bound &&
           same_bits(a.binding.width, b.binding.width) &&
           same_bits(a.binding.height, b.binding.height) &&
           same_bits(a.binding.normal_x, b.binding.normal_x) &&
           same_bits(a.binding.far_reach, b.binding.far_reach) &&
           same_bits(a.binding.near_reach, b.binding.near_reach) &&
           same_bits(a.span.x.low, b.span.x.low) && same_bits(a.span.x.high, b.span.x.high) &&
           same_bits(a.span.reach.low, b.span.reach.low) &&
           same_bits(a.span.reach.high, b.span.reach.high);
}

bool same_fault(const tubewrap::InputFault& a, const tubewrap::InputFault& b) {
    return a.kind == b.kind && a.place == b.place && a.where == b.where && a.error == b.error &&
           tubewrap::token_text(a.found) == tubewrap::token_text(b.found);
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

// Totals over the inputs so far: a fuzzer whose inputs never reach the
// buffered path or its memo would compare nothing.
long long inputs = 0, buffered_facets = 0, memo_hits = 0, surveyed_facets = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // A tiny read buffer puts every lexeme across refills sooner or later;
    // roomy ones let facets be taken straight from the buffer, whole or
    // cut short by its end. The first byte picks.
    const std::size_t capacities[] = {7, 700, 4096};
    const std::size_t capacity = capacities[size > 0 ? data[0] % 3 : 0];
    const Run fast = convert(text, capacity, tubewrap::FacetPath::buffered_where_possible);
    const Run stepwise = convert(text, capacity, tubewrap::FacetPath::stepwise_only);
    if (fast.result.outcome != stepwise.result.outcome || fast.output != stepwise.output ||
        fast.console != stepwise.console) {
        fail("the buffered path differs from step by step");
    }
    if (stepwise.result.stats.buffered_facets != 0) {
        fail("step by step took a facet from the buffer");
    }
    if (fast.output.find("inf") != std::string::npos ||
        fast.output.find("nan") != std::string::npos) {
        fail("a non-finite number was written");
    }
    if (fast.result.outcome == tubewrap::ConversionOutcome::completed &&
        !fast.output.ends_with("endsolid\r\n")) {
        fail("a completed output lacks its end line");
    }
    // Normals computed: the fused path keeps the bent corners in its memo.
    const auto computed = tubewrap::NormalSource::from_bent_vertices;
    const Run fast_computed =
        convert(text, capacity, tubewrap::FacetPath::buffered_where_possible, computed);
    const Run stepwise_computed =
        convert(text, capacity, tubewrap::FacetPath::stepwise_only, computed);
    if (fast_computed.result.outcome != stepwise_computed.result.outcome ||
        fast_computed.output != stepwise_computed.output) {
        fail("with computed normals, the buffered path differs from step by step");
    }
    // Read on through the solids after an end marker, as the command
    // does: the buffered path must stop at each marker and take up the
    // next solid's facets where the step-by-step one does.
    if (text.find("endsolid") != std::string_view::npos ||
        text.find("ENDSOLID") != std::string_view::npos) {
        const auto as_read = tubewrap::NormalSource::as_read;
        const Run fast_every =
            convert(text, capacity, tubewrap::FacetPath::buffered_where_possible, as_read, true);
        const Run stepwise_every =
            convert(text, capacity, tubewrap::FacetPath::stepwise_only, as_read, true);
        if (fast_every.result.outcome != stepwise_every.result.outcome ||
            fast_every.output != stepwise_every.output ||
            fast_every.result.solids != stepwise_every.result.solids) {
            fail("reading every solid, the buffered path differs from step by step");
        }
    }
    // The survey of a refined run, which reads every solid.
    const Surveyed fast_survey = survey(text, capacity, true);
    const Surveyed stepwise_survey = survey(text, capacity, false);
    if (fast_survey.read != stepwise_survey.read ||
        !same_survey(fast_survey.survey, stepwise_survey.survey) ||
        (!stepwise_survey.read && !same_fault(fast_survey.fault, stepwise_survey.fault))) {
        fail("the survey from the buffer differs from step by step");
    }
    buffered_facets += fast.result.stats.buffered_facets;
    memo_hits += fast.result.stats.line_memo_hits;
    surveyed_facets += fast_survey.buffered_facets;
    if (++inputs % 100000 == 0 &&
        (buffered_facets == 0 || memo_hits == 0 || surveyed_facets == 0)) {
        fail("100000 inputs and a buffered path or its memo never ran");
    }
    return 0;
}
