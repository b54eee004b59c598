// The steps of reading a text facet straight from the input buffer, which
// the fused conversion and the passes that only read facets share:
// whitespace with its line ends, short tokens, the numbers the short
// reader takes whole, and token pairs through a run of the bytes they took
// last time. Each step gives up, taking nothing, wherever the general
// reader must decide.
#pragma once

#include "io/byte_words.h"
#include "io/whitespace.h"
#include "number/number_reading.h"
#include "number/printf_e_form.h"
#include "platform/compiler.h"
#include "stl/facet.h"
#include "stl/token.h"

#include "conversion/fused_text/line_text_memo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tubewrap {

// Input bytes the scan of one facet looks at, at most; with fewer
// buffered it looks at what there is, short of the last 128.
inline constexpr std::size_t facet_window = 1024;

// Every step (whitespace, a token, a number, a token pair, a vertex line)
// starts before the scan's limit and gives up there, and reads at most
// this many bytes past its start: a line window (56) or a token pair's run
// (33), or a short number's lookahead (64). A number is taken only up to
// whitespace within them, so it is wholly buffered, as the short reader
// needs.
inline constexpr std::size_t scan_slack = 128;
static_assert(scan_slack >= line_window_size && scan_slack >= number_lookahead);
// A full window leaves room to spare for the layout exporters write (a
// facet of 250 to 300 bytes).
static_assert(facet_window - scan_slack >= 768);

struct Scan {
    const char* p;     // next byte
    const char* limit; // the scan gives up on reaching it
    const char* end;   // one past the last buffered byte
    long long lines;   // line ends passed
};

// The scan of the facet at the reader's position, over the buffered bytes
// alone; false where too few are buffered for one.
inline bool start_scan(const ByteReader& in, Scan& scan) {
    const std::size_t span = std::min(in.end - in.pos, facet_window);
    if (span <= scan_slack) {
        return false;
    }
    scan = {in.buffer + in.pos, in.buffer + in.pos + span - scan_slack, in.buffer + in.end, 0};
    return true;
}

// Skips whitespace, counting line ends; false on reaching the limit.
inline bool skip_space(Scan& scan) {
    // The usual gap inside a line: one space.
    if (scan.p[0] == ' ' && scan.p[1] > ' ' && scan.p + 1 < scan.limit) {
        ++scan.p;
        return true;
    }
    for (const char* p = scan.p;; ++p) {
        if (p >= scan.limit) {
            return false;
        }
        if (!is_whitespace(*p)) {
            scan.p = p;
            return true;
        }
        scan.lines += is_line_end(p) ? 1 : 0;
    }
}

// Skips whitespace and takes a token of at most 15 bytes without control
// bytes (so its echo needs no escapes); returns where it starts, or null.
inline const char* take_token(Scan& scan) {
    if (!skip_space(scan)) {
        return nullptr;
    }
    const char* token = scan.p;
    int size = first_space_or_control_byte(load_word(token));
    if (size == 8) {
        size += first_space_or_control_byte(load_word(token + 8));
    }
    if (size >= 16 || !is_whitespace(token[size])) {
        return nullptr;
    }
    scan.p = token + size;
    return token;
}

// Skips whitespace and takes a number the short reader reads whole, up to
// whitespace.
inline bool take_number(Scan& scan, float& value) {
    if (!skip_space(scan)) {
        return false;
    }
    const char* stop = read_printf_e_number(scan.p, value);
    if (stop == nullptr) {
        stop = read_short_number(scan.p, scan.end, value);
    }
    if (stop == nullptr || !is_whitespace(*stop)) {
        return false;
    }
    scan.p = stop;
    return true;
}

// Skips whitespace and a number the text reader takes whole as a finite
// value, up to whitespace, where its value is not needed.
inline bool skip_number(Scan& scan) {
    if (!skip_space(scan)) {
        return false;
    }
    if (const char* stop = finite_printf_e_number_end(scan.p); stop != nullptr) {
        if (!is_whitespace(*stop)) {
            return false;
        }
        scan.p = stop;
        return true;
    }
    float value;
    return take_number(scan, value);
}

// Three numbers, as a vertex or a normal.
inline bool take_point(Scan& scan, Point& point) {
    return take_number(scan, point.x) && take_number(scan, point.y) && take_number(scan, point.z);
}

// The bytes two tokens and the whitespace before them took last time at
// one place in the facet, and where the tokens lie in them. Equal bytes,
// ended by whitespace again, read as the same two tokens.
struct TokenPairRun {
    std::uint64_t words[4] = {}; // the run's bytes, zero past its size
    std::uint64_t masks[4] = {}; // which bytes of each word belong to it
    std::uint8_t size = 0;       // 0: nothing kept
    std::uint8_t line_ends = 0;
    std::uint8_t first_start = 0, first_size = 0;
    std::uint8_t second_start = 0, second_size = 0;
};

struct TokenPair {
    const char* first;
    std::size_t first_size;
    const char* second;
    std::size_t second_size;
};

// Takes two tokens, through the run kept for this place where the bytes
// are the same.
TUBEWRAP_ALWAYS_INLINE bool take_token_pair(Scan& scan, TokenPairRun& run, TokenPair& pair) {
    const char* start = scan.p;
    if (start >= scan.limit) {
        return false;
    }
    if (run.size != 0) {
        std::uint64_t differ = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            differ |= (load_word(start + 8 * i) & run.masks[i]) ^ run.words[i];
        }
        if (differ == 0 && is_whitespace(start[run.size])) {
            pair = {start + run.first_start, run.first_size, start + run.second_start,
                    run.second_size};
            scan.p = start + run.size;
            scan.lines += run.line_ends;
            return true;
        }
    }
    const long long lines_before = scan.lines;
    pair.first = take_token(scan);
    if (pair.first == nullptr) {
        return false;
    }
    pair.first_size = static_cast<std::size_t>(scan.p - pair.first);
    pair.second = take_token(scan);
    if (pair.second == nullptr) {
        return false;
    }
    pair.second_size = static_cast<std::size_t>(scan.p - pair.second);
    const std::size_t size = static_cast<std::size_t>(scan.p - start);
    if (size <= sizeof run.words) {
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t in_word = size > 8 * i ? std::min<std::size_t>(size - 8 * i, 8) : 0;
            run.masks[i] =
                in_word == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * in_word)) - 1;
            run.words[i] = load_word(start + 8 * i) & run.masks[i];
        }
        run.size = static_cast<std::uint8_t>(size);
        run.line_ends = static_cast<std::uint8_t>(scan.lines - lines_before);
        run.first_start = static_cast<std::uint8_t>(pair.first - start);
        run.first_size = static_cast<std::uint8_t>(pair.first_size);
        run.second_start = static_cast<std::uint8_t>(pair.second - start);
        run.second_size = static_cast<std::uint8_t>(pair.second_size);
    }
    return true;
}

// Tokens here are under 16 bytes and the buffer holds 16 at any of them,
// so a fixed copy does (and compiles to two moves).
inline void keep_token(Token& token, const char* text, std::size_t size) {
    std::memcpy(token.text, text, 16);
    token.text[size] = '\0';
    token.length = size;
}

// Where a vertex line is expected to start, with its window and the slot
// of a memo of lines (anything line_slot finds a slot in).
template <class Slot> struct LineGuess {
    const char* start = nullptr;
    LineWindow window;
    Slot* slot = nullptr;
};

// Exporters write one vertex per line, so the vertex lines' windows most
// likely start at the second, third and fourth line ends after the
// facet's start (itself the previous line's end). Their memo slots are
// fetched ahead: the table is too big to stay cached between the far
// repeats of a vertex, and three fetches at once wait for memory once
// instead of three times. A wrong guess costs a useless fetch, nothing
// else: a line is looked up where it really starts.
// Inlined: as a call of its own, the compiler may take it for one without
// effects and drop it.
template <class Memo, class Slot>
TUBEWRAP_ALWAYS_INLINE void guess_vertex_lines(const char* start, const char* limit, Memo& lines,
                                               LineGuess<Slot> (&guesses)[3]) {
    const char* p = start;
    for (int line_end = 0; line_end < 4; ++line_end) {
        p = static_cast<const char*>(
            std::memchr(p + 1, '\n', static_cast<std::size_t>(limit - (p + 1))));
        if (p == nullptr) {
            return;
        }
        if (line_end > 0) {
            LineGuess<Slot>& guess = guesses[line_end - 1];
            guess.start = p[-1] == '\r' ? p - 1 : p;
            guess.window = line_window_at(guess.start);
            guess.slot = &line_slot(lines, guess.window);
            prefetch(guess.slot);
        }
    }
}

} // namespace tubewrap
