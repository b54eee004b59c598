#include "conversion/fused_text/buffered_reading.h"

#include <string_view>

namespace tubewrap {

namespace {

// A vertex line from the whitespace before its keyword, as floats.
bool read_vertex_line(Scan& scan, LinePointMemo& lines, Point& vertex, long long& hits) {
    const char* start = scan.p;
    if (start >= scan.limit) {
        return false;
    }
    const LineWindow window = line_window_at(start);
    LinePointSlot& slot = line_slot(lines, window);
    if (point_slot_holds(slot, window)) {
        vertex = slot.point;
        scan.p = start + slot.taken;
        scan.lines += slot.line_ends;
        ++hits;
        return true;
    }
    const long long lines_before = scan.lines;
    if (take_token(scan) == nullptr || !take_point(scan, vertex)) {
        return false;
    }
    store_line_point(slot, window, static_cast<std::size_t>(scan.p - start),
                     scan.lines - lines_before, vertex);
    return true;
}

} // namespace

bool read_buffered_facet(AsciiReader& reader, BufferedTextState& state, Facet& facet) {
    ByteReader& in = *reader.in;
    Scan scan;
    if (!start_scan(in, scan)) {
        return false;
    }
    TokenPair header{};
    if (!take_token_pair(scan, state.header, header) ||
        is_end_marker({header.first, header.first_size})) {
        return false;
    }
    // The normal is checked as the text reader reads it, not worked out.
    // Then the loop opener's two words, three vertex lines and the two
    // closers: the words are read and not kept.
    TokenPair words{};
    if (!skip_number(scan) || !skip_number(scan) || !skip_number(scan) ||
        !take_token_pair(scan, state.loop_opener, words)) {
        return false;
    }
    long long vertex_lines[3];
    long long hits = 0;
    for (int i = 0; i < 3; ++i) {
        if (!read_vertex_line(scan, state.line_point_memo, facet.vertices[i], hits)) {
            return false;
        }
        vertex_lines[i] = scan.lines;
    }
    if (!take_token_pair(scan, state.closers, words)) {
        return false;
    }
    in.pos = static_cast<std::size_t>(scan.p - in.buffer);
    for (int i = 0; i < 3; ++i) {
        reader.vertex_lines[i] = in.line + vertex_lines[i];
    }
    in.line += scan.lines;
    keep_token(reader.first, header.first, header.first_size);
    keep_token(reader.second, header.second, header.second_size);
    facet.normal = {0.0f, 0.0f, 0.0f};
    facet.attribute = 0;
    ++state.buffered_facets;
    state.line_memo_hits += hits;
    return true;
}

} // namespace tubewrap
