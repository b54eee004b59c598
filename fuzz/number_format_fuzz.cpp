// The number formatter against its exact path and the slow reference, text
// for text, on doubles taken from the input: every 8 bytes as a double's
// pattern, and once more with its exponent folded into the range of
// coordinates (where the fast path works; a raw pattern is rarely there),
// and every 4 bytes as a float's widened to double (what the tool mostly
// writes). Values that are not finite are not formatted.
#include "number/number_format.h"
#include "reference/reference_format.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Each formatter writes into a heap block of exactly number_text_max
// bytes, so a byte written past the longest text is caught.
std::string_view formatted(char* (*format)(char*, double), double value,
                           std::unique_ptr<char[]>& out) {
    out = std::make_unique<char[]>(tubewrap::number_text_max);
    const char* end = format(out.get(), value);
    return {out.get(), static_cast<std::size_t>(end - out.get())};
}

void check(double value) {
    if (!std::isfinite(value)) {
        return;
    }
    const std::string expected = tubewrap::reference::reference_format(value);
    std::unique_ptr<char[]> fast_out;
    std::unique_ptr<char[]> exact_out;
    if (formatted(tubewrap::format_number, value, fast_out) != expected ||
        formatted(tubewrap::format_number_exact, value, exact_out) != expected) {
        std::abort();
    }
}

// The same sign and fraction, the binary exponent moved into [-70, 30)
// (about 1e-21 to 1e9).
std::uint64_t with_coordinate_exponent(std::uint64_t bits) {
    constexpr std::uint64_t exponent_mask = std::uint64_t{0x7ff} << 52;
    const std::uint64_t folded = 1023 - 70 + ((bits & exponent_mask) >> 52) % 100;
    return (bits & ~exponent_mask) | (folded << 52);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, data + i, sizeof bits);
        check(std::bit_cast<double>(bits));
        check(std::bit_cast<double>(with_coordinate_exponent(bits)));
    }
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data + i, sizeof bits);
        check(static_cast<double>(std::bit_cast<float>(bits)));
    }
    return 0;
}
