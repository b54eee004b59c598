#include "app/option_values.h"

#include "io/byte_reader.h"
#include "io/whitespace.h"
#include "number/number_reading.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace tubewrap {

namespace {

// A number by the typed radius's number rule, but the whole argument must
// be that number. Returns "" or why not.
std::string number_fault(const std::string& text, float& value) {
    ByteReader in = make_memory_reader(text);
    const NumberReading reading = read_number(in);
    const bool whole = !text.empty() && !is_whitespace(text.front()) && peek_byte(in) < 0;
    if (reading.status == NumberStatus::out_of_range && whole) {
        return "beyond single precision range";
    }
    if (reading.status != NumberStatus::number || !whole) {
        return "expected a number";
    }
    value = reading.value;
    return "";
}

// A number that `check` accepts: "" or why not, with `what` ("the
// angle") named where it is beyond single precision.
template <class Check>
std::string checked_fault(const std::string& text, std::string_view what, Check check,
                          float& result) {
    float value = 0.0f;
    if (std::string why = number_fault(text, value); !why.empty()) {
        return why == "expected a number" ? why : std::string(what) + " is " + why;
    }
    if (std::string why = check(value); !why.empty()) {
        return why;
    }
    result = value;
    return "";
}

// A radius or a diameter: any sign (negative lines the inside), not 0.
std::string size_fault(const std::string& text, std::string_view what, float& size) {
    return checked_fault(
        text, "the tube " + std::string(what),
        [&](float value) {
            return value == 0.0f ? "a tube " + std::string(what) + " of 0 cannot bend the part"
                                 : std::string();
        },
        size);
}

std::string angle_fault(const std::string& text, float& degrees) {
    return checked_fault(
        text, "the angle",
        [](float value) {
            return value > 0.0f && value <= 360.0f
                       ? std::string()
                       : std::string("the angle must be above 0 and at most 360 degrees");
        },
        degrees);
}

std::string tolerance_value_fault(const std::string& text, float& tolerance) {
    return checked_fault(
        text, "the tolerance",
        [](float value) {
            return value < 0.0f ? std::string("a tolerance cannot be negative") : std::string();
        },
        tolerance);
}

// A whole number in decimal digits, with or without a point and an
// exponent ("10000000", "1e7", "2.5e7"): its digits, no leading zero ("0"
// for zero), or "" where the text is not one. Done on the digits, so that
// no fraction rounds away unseen.
std::string whole_number_digits(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string::npos) {
        const char* first = text.data() + e + 1;
        const char* last = text.data() + text.size();
        first += first != last && *first == '+' ? 1 : 0;
        int read_exponent = 0;
        const auto read = std::from_chars(first, last, read_exponent);
        if (read.ec != std::errc{} || read.ptr != last) {
            return "";
        }
        exponent = read_exponent;
    }
    const std::string mantissa = text.substr(0, e);
    const std::size_t point = mantissa.find('.');
    std::string digits = mantissa.substr(0, point);
    // Where the point falls among the digits, once the exponent moved it.
    long long at = static_cast<long long>(digits.size()) + exponent;
    if (point != std::string::npos) {
        digits += mantissa.substr(point + 1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return "";
    }
    const std::size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, leading);
    at -= static_cast<long long>(leading);
    if (digits.empty()) {
        return "0";
    }
    if (at > 40) { // far beyond any count; the digits need not be spelled out
        return std::string(41, '9');
    }
    if (at <= 0 ||
        digits.find_first_not_of('0', static_cast<std::size_t>(at)) != std::string::npos) {
        return ""; // a fraction
    }
    digits.resize(static_cast<std::size_t>(at), '0');
    return digits;
}

std::string max_facets_value_fault(const std::string& text, unsigned long long& count) {
    const std::string digits = whole_number_digits(text);
    if (digits.empty() || digits == "0") {
        return "expected a whole number above 0";
    }
    const char* end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, count);
    return read.ec == std::errc{} ? "" : "too large";
}

} // namespace

std::string tube_options_fault(const TubeOptionTexts& o, TubeRequest& tube) {
    const int sizes = static_cast<int>(!o.radius.empty()) + static_cast<int>(!o.diameter.empty()) +
                      static_cast<int>(!o.angle.empty()) + static_cast<int>(o.fit);
    if (sizes != 1) {
        return sizes == 0 ? "the tube's size is needed: one of -r, -d, --angle or --fit"
                          : "give the tube's size once: one of -r, -d, --angle or --fit";
    }
    std::string why;
    if (!o.radius.empty()) {
        tube.size = TubeSize::radius;
        why = size_fault(o.radius, "radius", tube.value);
        why = why.empty() ? why : "invalid radius \"" + o.radius + "\": " + why;
    } else if (!o.diameter.empty()) {
        tube.size = TubeSize::diameter;
        why = size_fault(o.diameter, "diameter", tube.value);
        why = why.empty() ? why : "invalid diameter \"" + o.diameter + "\": " + why;
    } else if (!o.angle.empty()) {
        tube.size = TubeSize::angle;
        why = angle_fault(o.angle, tube.value);
        why = why.empty() ? why : "invalid angle \"" + o.angle + "\": " + why;
    } else {
        tube.size = TubeSize::fit;
    }
    if (!why.empty()) {
        return why;
    }
    if (o.inside && tube.value < 0.0f) {
        return "--inside takes a positive size (a negative one already lines the inside)";
    }
    if (o.axis != "x" && o.axis != "y") {
        return "invalid axis \"" + o.axis + "\": expected x or y";
    }
    tube.inside = o.inside;
    tube.axis = o.axis == "x" ? TubeAxis::x : TubeAxis::y;
    tube.center = o.center;
    tube.on_surface = o.on_surface;
    return "";
}

std::string onto_options_fault(const OntoOptionTexts& o, OntoRequest& onto) {
    float at = 0.0f;
    float along = 0.0f;
    float overlap = 0.0f;
    std::string why;
    if (!o.at.empty() && !(why = number_fault(o.at, at)).empty()) {
        return "invalid angle \"" + o.at + "\" for --at: " + why;
    }
    if (!o.along.empty() && !(why = number_fault(o.along, along)).empty()) {
        return "invalid length \"" + o.along + "\" for --along: " + why;
    }
    if (!o.overlap.empty()) {
        why = checked_fault(
            o.overlap, "the overlap",
            [](float value) {
                return value < 0.0f ? std::string("an overlap cannot be negative") : std::string();
            },
            overlap);
        if (!why.empty()) {
            return "invalid overlap \"" + o.overlap + "\": " + why;
        }
    }
    onto.active = true;
    onto.at_given = !o.at.empty();
    onto.at = at;
    onto.along = along;
    if (!o.overlap.empty()) { // else the request's default, 0.1 in double
        onto.overlap = overlap;
    }
    onto.engrave = o.engrave;
    return "";
}

std::string tolerance_option_fault(const std::string& text, float& tolerance) {
    const std::string why = tolerance_value_fault(text, tolerance);
    return why.empty() ? why : "invalid tolerance \"" + text + "\": " + why;
}

std::string max_facets_option_fault(const std::string& text, unsigned long long& count) {
    const std::string why = max_facets_value_fault(text, count);
    return why.empty() ? why : "invalid facet limit \"" + text + "\": " + why;
}

std::string with_model_option_fault(bool onto, bool three_mf_output) {
    if (!onto) {
        return "--with-model writes the model the part is bent onto beside it: it needs "
               "--onto MODEL";
    }
    if (!three_mf_output) {
        return "--with-model writes the model and the part as one 3MF package: name OUTPUT "
               ".3mf, or give --3mf";
    }
    return "";
}

} // namespace tubewrap
