// What compilers spell each their own way: a 128-bit unsigned integer, a
// cache prefetch, inlining hints and the order of objects made before main. GCC and Clang get their
// builtins, so the code is what it was with the builtins written out; any other compiler gets a
// portable equivalent, and this header is the one place to port.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

// TUBEWRAP_MADE_FIRST: an object with static storage made before those of
// every other file (and of the libraries' headers).
#if defined(__GNUC__) || defined(__clang__)
#define TUBEWRAP_ALWAYS_INLINE [[gnu::always_inline]] inline
#define TUBEWRAP_NOINLINE [[gnu::noinline]]
#define TUBEWRAP_MADE_FIRST [[gnu::init_priority(101)]]
#elif defined(_MSC_VER)
#define TUBEWRAP_ALWAYS_INLINE __forceinline
#define TUBEWRAP_NOINLINE __declspec(noinline)
#define TUBEWRAP_MADE_FIRST
#else
#define TUBEWRAP_ALWAYS_INLINE inline
#define TUBEWRAP_NOINLINE
#define TUBEWRAP_MADE_FIRST
#endif

namespace tubewrap {

// Asks for the cache line holding `address` ahead of its use. Inlined: as a
// call of its own it would cost more than the wait it saves.
TUBEWRAP_ALWAYS_INLINE void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    (void)address;
#endif
}

// Unsigned arithmetic modulo 2^128 on two 64-bit halves, with the
// operations the number formatter uses, for compilers without a native
// 128-bit type. Shifts take counts from 0 to 127, as the native type's do.
class PortableUint128 {
  public:
    constexpr PortableUint128() = default;
    // Implicit, as an integer widens.
    constexpr PortableUint128(std::uint64_t low) : low_(low) {}
    constexpr PortableUint128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

    constexpr std::uint64_t high() const { return high_; }
    constexpr std::uint64_t low() const { return low_; }
    constexpr explicit operator std::uint64_t() const { return low_; }

    // The full product of two 64-bit values, from 32-bit halves.
    static constexpr PortableUint128 multiply(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a_low = a & 0xffffffff, a_high = a >> 32;
        const std::uint64_t b_low = b & 0xffffffff, b_high = b >> 32;
        const std::uint64_t low_low = a_low * b_low;
        const std::uint64_t high_low = a_high * b_low;
        const std::uint64_t low_high = a_low * b_high;
        const std::uint64_t high_high = a_high * b_high;
        // Below 2^34: the carry into the high half.
        const std::uint64_t middle =
            (low_low >> 32) + (high_low & 0xffffffff) + (low_high & 0xffffffff);
        return {high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32),
                (middle << 32) | (low_low & 0xffffffff)};
    }

    friend constexpr PortableUint128 operator*(const PortableUint128& a, const PortableUint128& b) {
        PortableUint128 product = multiply(a.low_, b.low_);
        product.high_ += a.high_ * b.low_ + a.low_ * b.high_;
        return product;
    }
    friend constexpr PortableUint128 operator+(const PortableUint128& a, const PortableUint128& b) {
        const std::uint64_t low = a.low_ + b.low_;
        return {a.high_ + b.high_ + (low < a.low_ ? 1 : 0), low};
    }
    friend constexpr PortableUint128 operator-(const PortableUint128& a, const PortableUint128& b) {
        return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1 : 0), a.low_ - b.low_};
    }
    friend constexpr PortableUint128 operator&(const PortableUint128& a, const PortableUint128& b) {
        return {a.high_ & b.high_, a.low_ & b.low_};
    }
    friend constexpr PortableUint128 operator<<(const PortableUint128& a, int n) {
        if (n == 0) {
            return a;
        }
        if (n >= 64) {
            return {a.low_ << (n - 64), 0};
        }
        return {(a.high_ << n) | (a.low_ >> (64 - n)), a.low_ << n};
    }
    friend constexpr PortableUint128 operator>>(const PortableUint128& a, int n) {
        if (n == 0) {
            return a;
        }
        if (n >= 64) {
            return {0, a.high_ >> (n - 64)};
        }
        return {a.high_ >> n, (a.low_ >> n) | (a.high_ << (64 - n))};
    }
    // Bit by bit: for constants, not for a loop that runs per number.
    friend constexpr PortableUint128 operator/(const PortableUint128& a, const PortableUint128& b) {
        PortableUint128 quotient;
        PortableUint128 rest;
        for (int bit = 127; bit >= 0; --bit) {
            rest = (rest << 1) | ((a >> bit).low_ & 1);
            if (rest >= b) {
                rest = rest - b;
                quotient = quotient | (PortableUint128{1} << bit);
            }
        }
        return quotient;
    }
    friend constexpr PortableUint128 operator|(const PortableUint128& a, const PortableUint128& b) {
        return {a.high_ | b.high_, a.low_ | b.low_};
    }
    friend constexpr bool operator==(const PortableUint128& a, const PortableUint128& b) {
        return a.high_ == b.high_ && a.low_ == b.low_;
    }
    friend constexpr bool operator<(const PortableUint128& a, const PortableUint128& b) {
        return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
    }
    friend constexpr bool operator>=(const PortableUint128& a, const PortableUint128& b) {
        return !(a < b);
    }

  private:
    std::uint64_t high_ = 0;
    std::uint64_t low_ = 0;
};

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 uint128;
#else
using uint128 = PortableUint128;
#endif

} // namespace tubewrap
