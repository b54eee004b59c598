// What emscripten 3.1.6's C++ library (libc++ 13) lacks of the C++20
// library the core uses: std::bit_cast, and std::to_chars and
// std::from_chars of floating-point numbers. tools/build_web includes this
// before every file of the WebAssembly build; the stand-ins (also built
// natively, where a test holds them to libstdc++'s) follow the standard's
// rules on the C library's correctly rounded printf and strtod, so the
// page writes the command's digits.
#pragma once

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>
#include <version>

namespace tubewrap::library_gaps {

// Digits and exponent of a finite nonzero value as %.*e writes them.
struct ScientificDigits {
    char digits[24] = {}; // without the point
    int count = 0;
    int exponent = 0;
};

inline ScientificDigits scientific_digits(double value, int count) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*e", count - 1, value);
    ScientificDigits d;
    const char* p = text;
    for (; *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.digits[d.count++] = *p;
        }
    }
    d.exponent = std::atoi(p + 1);
    return d;
}

template <class Real> Real read_back(const char* text) {
    if constexpr (sizeof(Real) == sizeof(float)) {
        return std::strtof(text, nullptr);
    } else {
        return std::strtod(text, nullptr);
    }
}

inline std::string scientific_text(const ScientificDigits& d) {
    std::string text(1, d.digits[0]);
    if (d.count > 1) {
        text += '.';
        text.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
    }
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    text += d.exponent < 0 ? "e-" : "e+";
    if (magnitude < 10) {
        text += '0';
    }
    text += std::to_string(magnitude);
    return text;
}

// Empty where the value is a whole number longer than its digits, which
// is then written whole and exactly.
inline std::string fixed_text(const ScientificDigits& d) {
    const std::string digits(d.digits, static_cast<std::size_t>(d.count));
    if (d.exponent < 0) {
        return "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + digits;
    }
    const auto whole = static_cast<std::size_t>(d.exponent) + 1;
    if (digits.size() <= whole) { // every digit of the whole number, exactly
        return {};
    }
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

// The digits one up or one down in the last place, without a carry out of
// the first, where they read back as the value; false where neither does.
template <class Real> bool neighbour_reads_back(ScientificDigits& d, Real value) {
    for (const int step : {1, -1}) {
        ScientificDigits n = d;
        int at = n.count - 1;
        if (step > 0) {
            for (; at >= 0 && n.digits[at] == '9'; --at) {
                n.digits[at] = '0';
            }
            if (at < 0) {
                continue;
            }
            ++n.digits[at];
        } else {
            for (; at >= 0 && n.digits[at] == '0'; --at) {
                n.digits[at] = '9';
            }
            if (at < 0 || (at == 0 && n.digits[0] == '1' && n.count > 1)) {
                continue;
            }
            --n.digits[at];
        }
        if (n.digits[0] != '0' && read_back<Real>(scientific_text(n).c_str()) == value) {
            d = n;
            return true;
        }
    }
    return false;
}

// The fewest digits that read back as the value, the nearest of them where
// several do; written fixed or scientific, whichever is shorter (fixed on a
// tie), as the plain std::to_chars does.
template <class Real> std::string shortest_text(Real value) {
    if (std::isnan(value)) {
        return std::signbit(value) ? "-nan" : "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (value == 0) {
        return std::signbit(value) ? "-0" : "0";
    }
    const std::string sign = value < 0 ? "-" : "";
    const double magnitude = std::fabs(static_cast<double>(value));
    constexpr int most = sizeof(Real) == sizeof(float) ? 9 : 17;
    ScientificDigits found;
    for (int count = 1; count <= most; ++count) {
        found = scientific_digits(magnitude, count);
        if (read_back<Real>(scientific_text(found).c_str()) == std::fabs(value)) {
            break;
        }
        // Next to a power of two the values below lie closer than those
        // above: the nearest digits may miss where their neighbour reads
        // back.
        if (neighbour_reads_back<Real>(found, std::fabs(value))) {
            break;
        }
    }
    std::string fixed = fixed_text(found);
    if (fixed.empty()) {
        char whole[400];
        std::snprintf(whole, sizeof whole, "%.0f", magnitude);
        fixed = whole;
    }
    const std::string scientific = scientific_text(found);
    return sign + (fixed.size() <= scientific.size() ? fixed : scientific);
}

inline std::to_chars_result put_text(char* first, char* last, const std::string& text) {
    if (static_cast<std::size_t>(last - first) < text.size()) {
        return {last, std::errc::value_too_large};
    }
    // to_chars writes no terminator.
    return {std::copy(text.begin(), text.end(), first), std::errc{}};
}

// std::to_chars with a format and a precision: printf's %.*f, %.*e or %.*g.
inline std::to_chars_result formatted_to_chars(char* first, char* last, double value,
                                               std::chars_format format, int precision) {
    const char* spec = format == std::chars_format::fixed        ? "%.*f"
                       : format == std::chars_format::scientific ? "%.*e"
                                                                 : "%.*g";
    const int size = std::snprintf(nullptr, 0, spec, precision, value);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), spec, precision, value);
    text.pop_back();
    return put_text(first, last, text);
}

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

inline bool starts_with_word(const char* first, const char* last, const char* word) {
    for (; *word != '\0'; ++word, ++first) {
        if (first == last || (*first | 0x20) != *word) {
            return false;
        }
    }
    return true;
}

// How much of [first, last) std::from_chars's general format takes: a
// sign '-', digits with at most one point, an exponent where it is whole;
// or inf, infinity, nan, nan(...). 0 where none.
inline std::size_t general_span(const char* first, const char* last) {
    const char* p = first;
    if (p != last && *p == '-') {
        ++p;
    }
    if (starts_with_word(p, last, "infinity")) {
        return static_cast<std::size_t>(p + 8 - first);
    }
    if (starts_with_word(p, last, "inf")) {
        return static_cast<std::size_t>(p + 3 - first);
    }
    if (starts_with_word(p, last, "nan")) {
        p += 3;
        const char* q = p;
        if (q != last && *q == '(') {
            ++q;
            while (q != last &&
                   (is_digit(*q) || *q == '_' || ((*q | 0x20) >= 'a' && (*q | 0x20) <= 'z'))) {
                ++q;
            }
            if (q != last && *q == ')') {
                p = q + 1;
            }
        }
        return static_cast<std::size_t>(p - first);
    }
    bool any_digit = false;
    while (p != last && is_digit(*p)) {
        ++p;
        any_digit = true;
    }
    if (p != last && *p == '.') {
        ++p;
        while (p != last && is_digit(*p)) {
            ++p;
            any_digit = true;
        }
    }
    if (!any_digit) {
        return 0;
    }
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) {
            ++q;
        }
        if (q != last && is_digit(*q)) {
            while (q != last && is_digit(*q)) {
                ++q;
            }
            p = q;
        }
    }
    return static_cast<std::size_t>(p - first);
}

template <class Real>
std::from_chars_result general_from_chars(const char* first, const char* last, Real& value) {
    const std::size_t span = general_span(first, last);
    if (span == 0) {
        return {first, std::errc::invalid_argument};
    }
    const std::string text(first, span);
    const bool negative = text[0] == '-';
    if (starts_with_word(text.data() + (negative ? 1 : 0), text.data() + text.size(), "nan")) {
        // Without its payload, as libstdc++ reads it.
        value =
            std::copysign(std::numeric_limits<Real>::quiet_NaN(), negative ? Real(-1) : Real(1));
        return {first + span, std::errc{}};
    }
    const int saved = errno;
    errno = 0;
    const Real read = read_back<Real>(text.c_str());
    const bool out_of_range = errno == ERANGE && (read == 0 || std::isinf(read));
    errno = saved;
    if (out_of_range) {
        return {first + span, std::errc::result_out_of_range};
    }
    value = read;
    return {first + span, std::errc{}};
}

} // namespace tubewrap::library_gaps

#if defined(_LIBCPP_VERSION)
namespace std {
#if !defined(__cpp_lib_bit_cast)
template <class To, class From> constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif
#if _LIBCPP_VERSION < 14000
inline to_chars_result to_chars(char* first, char* last, float value) {
    return tubewrap::library_gaps::put_text(first, last,
                                            tubewrap::library_gaps::shortest_text(value));
}
inline to_chars_result to_chars(char* first, char* last, double value) {
    return tubewrap::library_gaps::put_text(first, last,
                                            tubewrap::library_gaps::shortest_text(value));
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
    return tubewrap::library_gaps::formatted_to_chars(first, last, value, format, precision);
}
inline to_chars_result to_chars(char* first, char* last, float value, chars_format format,
                                int precision) {
    return tubewrap::library_gaps::formatted_to_chars(first, last, value, format, precision);
}
#endif
inline from_chars_result from_chars(const char* first, const char* last, float& value,
                                    chars_format = chars_format::general) {
    return tubewrap::library_gaps::general_from_chars(first, last, value);
}
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
    return tubewrap::library_gaps::general_from_chars(first, last, value);
}
} // namespace std
#endif
