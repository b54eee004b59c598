// The number reader against the slow reference: number after number from
// one input, the same status, the same float bits (so -0 is not 0) and the
// same bytes taken, with the rest of the input left as it was. Each input
// goes through a small buffer picked from it (refills inside numbers and
// exponents) and a buffer holding it all (the in-buffer paths); the
// in-buffer readers are also called on the text directly, with only the
// bytes they may read allocated.
#include "io/byte_reader.h"
#include "number/number_reading.h"
#include "reference/product_status.h"
#include "reference/reference_read.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using tubewrap::NumberStatus;
using tubewrap::reference::product_status;
using tubewrap::reference::ReadStatus;

// Keeps a long input quick; the run script's inputs never reach it.
constexpr std::size_t max_steps = 1024;

// Reading looks up to three bytes ahead (sign, point, digit), so no
// buffer may be smaller; the middle sizes sit at the in-buffer paths'
// windows of 32 and 64 bytes.
constexpr std::size_t small_capacities[] = {3,  4,  5,  6,  7,  8,  9,  11, 15, 16,  17,
                                            31, 32, 33, 47, 63, 64, 65, 66, 80, 127, 128};

// What the reference reads at one step, and where the text stands after it.
struct Step {
    NumberStatus status;
    std::uint32_t bits; // the value's, for a number
    std::size_t after;  // bytes taken from the input's start, the step over a non-number included
};

// Where no number starts, the harness steps over one byte and reads on,
// so text between numbers does not end the run. The last step is the
// read that finds the input's end.
std::vector<Step> reference_steps(std::string_view text) {
    std::vector<Step> steps;
    std::size_t offset = 0;
    for (;;) {
        const auto expected = tubewrap::reference::reference_read(text.substr(offset));
        offset += expected.taken;
        const bool none = expected.status == ReadStatus::no_number;
        const bool ended = offset == text.size();
        if (none && !ended) {
            ++offset;
        }
        steps.push_back({product_status(expected.status),
                         std::bit_cast<std::uint32_t>(expected.value), offset});
        if ((none && ended) || steps.size() == max_steps) {
            return steps;
        }
    }
}

// Bytes taken from the text so far: those moved into the buffer, less
// those still unread there.
std::size_t taken(const tubewrap::ByteReader& in, std::string_view text) {
    return text.size() - in.memory_left - (in.end - in.pos);
}

void check_reader(std::string_view text, const std::vector<Step>& steps, std::size_t capacity) {
    tubewrap::ByteReader in = tubewrap::make_memory_reader(text, capacity);
    for (const Step& want : steps) {
        const tubewrap::NumberReading got = tubewrap::read_number(in);
        if (got.status != want.status || (want.status == NumberStatus::number &&
                                          std::bit_cast<std::uint32_t>(got.value) != want.bits)) {
            std::abort();
        }
        if (want.status == NumberStatus::no_number && tubewrap::peek_byte(in) >= 0) {
            ++in.pos;
        }
        if (taken(in, text) != want.after) {
            std::abort();
        }
    }
    // What is left must read back as the rest of the text, unchanged.
    for (std::size_t i = steps.back().after;; ++i) {
        const int c = tubewrap::peek_byte(in);
        if (c < 0 || i == text.size()) {
            if (c >= 0 || i != text.size()) {
                std::abort();
            }
            return;
        }
        if (c != static_cast<unsigned char>(text[i])) {
            std::abort();
        }
        ++in.pos;
    }
}

// An in-buffer reader's result, where it gave one, against the reference
// on the text it was given.
void expect_reference(std::string_view text, const char* start, const char* stop, float value) {
    const auto expected = tubewrap::reference::reference_read(text);
    if (expected.status != ReadStatus::number ||
        expected.taken != static_cast<std::size_t>(stop - start) ||
        std::bit_cast<std::uint32_t>(expected.value) != std::bit_cast<std::uint32_t>(value)) {
        std::abort();
    }
}

// A heap copy of exactly `readable` bytes from `from`, so a read past them
// is caught; past the text, `fill` over and over.
std::unique_ptr<char[]> exact_copy(std::string_view from, std::size_t readable,
                                   std::string_view fill) {
    auto copy = std::make_unique<char[]>(readable);
    const std::size_t text = std::min(from.size(), readable);
    std::memcpy(copy.get(), from.data(), text);
    for (std::size_t i = text; i < readable; ++i) {
        copy[i] = fill[(i - text) % fill.size()];
    }
    return copy;
}

// The bytes after the text, which the "%e" reader sees as text and the
// short reader must not look at as text; they vary with the input. A
// digit or two, then a byte that ends them: a reader that runs on past
// the text's end then gives a number and not a refusal.
constexpr std::string_view fills[] = {"7 ",   "12 ", "0.", "e1 ", ".5 ", "5e+",
                                      "E-3 ", "+",   " ",  "9",   "e",   {"\0", 1}};

void check_in_buffer_readers(std::string_view text, std::uint32_t pick) {
    const std::string_view fill = fills[pick % std::size(fills)];
    constexpr std::size_t printf_e_readable = 17;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Inside a digit run the readers would only see a shorter number.
        if (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') {
            continue;
        }
        const std::string_view rest = text.substr(i);
        float value = 0.0f;

        const auto e_copy = exact_copy(rest, printf_e_readable, fill);
        if (const char* stop = tubewrap::read_printf_e_number(e_copy.get(), value)) {
            expect_reference({e_copy.get(), printf_e_readable}, e_copy.get(), stop, value);
        }

        // The text ends at `end`: the reader may load words up to the
        // padding past it, and number_lookahead bytes in all.
        const std::size_t readable =
            std::max(rest.size() + tubewrap::read_padding, tubewrap::number_lookahead);
        const auto copy = exact_copy(rest, readable, fill);
        if (const char* stop =
                tubewrap::read_short_number(copy.get(), copy.get() + rest.size(), value)) {
            expect_reference(rest, copy.get(), stop, value);
        }

        // A buffer end with number_lookahead bytes or more before it, and
        // more text after it: what it takes must be what the whole text gives.
        if (rest.size() > tubewrap::number_lookahead) {
            const std::size_t end = tubewrap::number_lookahead +
                                    (pick >> 4) % (rest.size() - tubewrap::number_lookahead);
            if (const char* stop =
                    tubewrap::read_short_number(copy.get(), copy.get() + end, value)) {
                expect_reference(rest, copy.get(), stop, value);
            }
        }
    }
}

std::uint32_t hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::uint32_t pick = hash(data, size);
    const std::vector<Step> steps = reference_steps(text);
    check_reader(text, steps, small_capacities[pick % std::size(small_capacities)]);
    // Room past the text, so the reader sees the input end rather than a
    // full buffer.
    check_reader(text, steps, text.size() + tubewrap::number_lookahead);
    check_in_buffer_readers(text, pick >> 8);
    return 0;
}
