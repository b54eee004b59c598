// The conversion's common case, straight from the input buffer: a facet
// that lies wholly in it, with short tokens and short numbers, converted
// with no refill and no per-call bookkeeping in the reader, its vertex
// lines looked up in the line memo. Anything else (the end marker, an
// error, a long token, a number the short reader leaves to the exact one)
// takes nothing and leaves the facet to the general reader, which does
// the same reading one step at a time: results are the same by
// construction.
#pragma once

#include "stl/byte_reader.h"
#include "stl/byte_writer.h"
#include "stl/line_cache.h"
#include "stl/token_reading.h"

#include <cstddef>

namespace tubewrap {

// Input bytes that must be buffered at the facet's start.
inline constexpr std::size_t facet_window = 1024;
// Output bytes a facet may write: four number lines of at most 64 bytes
// (a memo hit copies 64, never more than a line's room) and three fixed
// lines of under 20.
inline constexpr std::size_t facet_text_max = 320;

// Converts the facet at the reader's position, with facet_window bytes
// buffered there and output.capacity >= facet_text_max. On success the
// reader stands past the facet, its lines counted, its text is written,
// its header echoed on the console and kept in `first` and `second`.
// Returns false where the general reader must take the facet; then only
// the memo may have changed (and the output may have been flushed).
bool convert_buffered_facet(ByteReader& in, ByteWriter& out, ByteWriter& console, float radius,
                            LineCache& lines, Token& first, Token& second);

} // namespace tubewrap
