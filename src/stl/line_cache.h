// A memo of whole vertex lines. A mesh writes each vertex in about six
// facets, so the same three number tokens come round again and again; a hit
// writes the stored line instead of reading, bending and formatting three
// numbers. A line's text depends only on its tokens' bytes (the radius is
// fixed for the run), and a line is stored only where reading its numbers
// took exactly those tokens, so hits are the uncached result by
// construction. The table has a fixed size whatever the mesh.
#pragma once

#include "stl/number_format.h"
#include "stl/number_reading.h"

#include <cstddef>
#include <cstdint>

namespace tubewrap {

inline constexpr std::size_t line_cache_slots = 16384;
inline constexpr std::size_t line_key_words = 6;
// The three tokens with the blanks between them.
inline constexpr std::size_t line_key_max = 8 * line_key_words;
// Blanks taken before the first token.
inline constexpr std::size_t line_lead_max = 16;
// Readable bytes a key needs from the line's start: the lead, the key,
// and the short number reader's lookahead at the last token.
inline constexpr std::size_t line_window = line_lead_max + line_key_max + number_lookahead;
// A whole written line: "      vertex   ", three numbers, two spaces, CR LF.
inline constexpr std::size_t line_text_max = 64;
static_assert(15 + 3 * number_text_max + 2 + 2 <= line_text_max);

// A line's number tokens, as found in the input buffer.
struct LineKey {
    std::uint64_t words[line_key_words]; // the key's bytes, zero past its end
    std::size_t start;                   // where the first token starts, from the line's start
    std::size_t length;                  // 0: no key here (the slow path decides)
};

struct alignas(64) CachedLine {
    std::uint64_t words[line_key_words];
    std::uint8_t key_length = 0; // 0 marks an empty slot
    std::uint8_t text_length = 0;
    char text[line_text_max] = {}; // a hit copies all of it, so all is defined
};

struct LineCache {
    CachedLine lines[line_cache_slots];
};

// Takes a key where `line` (with line_window bytes readable) holds blanks
// (spaces or tabs, no line end), then three tokens of at most 15 bytes,
// separated by blanks, the last ending at whitespace. Otherwise length is 0.
LineKey line_key_at(const char* line);

// The slot a key belongs in.
CachedLine& line_slot(LineCache& cache, const LineKey& key);

inline bool line_slot_holds(const CachedLine& slot, const LineKey& key) {
    bool same = slot.key_length == key.length;
    for (std::size_t i = 0; i < line_key_words; ++i) {
        same &= slot.words[i] == key.words[i];
    }
    return same;
}

// Keeps `length` bytes of written text (at most line_text_max) for the key.
void store_line(CachedLine& slot, const LineKey& key, const char* text, std::size_t length);

} // namespace tubewrap
