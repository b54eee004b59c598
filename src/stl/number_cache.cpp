#include "stl/number_cache.h"

#include "stl/byte_words.h"
#include "stl/token_reading.h"

#include <bit>
#include <cstring>

namespace tubewrap {

namespace {

constexpr int slot_bits = std::countr_zero(number_cache_slots);
static_assert(std::size_t{1} << slot_bits == number_cache_slots);

std::size_t slot_of(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15) >> (64 - slot_bits));
}

// The word's first `count` bytes, the rest zero (none for count <= 0).
std::uint64_t low_bytes(std::uint64_t word, int count) {
    if (count <= 0) {
        return 0;
    }
    return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

} // namespace

NumberReading read_number_cached(ByteReader& in, NumberCache& cache) {
    if (!skip_whitespace(in)) {
        return {NumberStatus::no_number, 0.0f};
    }
    // The token and the whitespace after it must be buffered (16 bytes hold
    // a token of up to 15 and its end), and so much more that reading the
    // number cannot refill: a refill moves the bytes, and then in.pos no
    // longer tells how many the number took.
    if (in.end - in.pos < number_lookahead) {
        return read_number(in);
    }
    const char* p = in.buffer.get() + in.pos;
    std::uint64_t first = load_word(p);
    std::uint64_t second = load_word(p + 8);
    int length = first_byte_below_space(first);
    if (length == 8) {
        length += first_byte_below_space(second);
    }
    // Below space but not whitespace: a control character inside the token.
    if (length >= 16 || !is_whitespace(p[length])) {
        return read_number(in);
    }
    std::uint64_t words[2] = {low_bytes(first, length), low_bytes(second, length - 8)};
    CachedReading& slot = cache.readings[slot_of(words[0] ^ (words[1] * 0xff51afd7ed558ccd))];
    if (slot.length == length && slot.words[0] == words[0] && slot.words[1] == words[1]) {
        in.pos += slot.taken;
        return {NumberStatus::number, slot.value};
    }
    std::size_t start = in.pos;
    NumberReading reading = read_number(in);
    if (reading.status == NumberStatus::number) {
        slot = {{words[0], words[1]},
                static_cast<std::uint8_t>(length),
                static_cast<std::uint8_t>(in.pos - start),
                reading.value};
    }
    return reading;
}

char* format_number_cached(NumberCache& cache, char* out, double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    CachedText& slot = cache.texts[slot_of(bits)];
    if (slot.length != 0 && slot.bits == bits) {
        std::memcpy(out, slot.text, sizeof slot.text);
        return out + slot.length;
    }
    char* end = format_number(out, value);
    slot.bits = bits;
    slot.length = static_cast<std::uint8_t>(end - out);
    std::memcpy(slot.text, out, static_cast<std::size_t>(end - out));
    return end;
}

} // namespace tubewrap
