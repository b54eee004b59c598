#include "conversion/fused_text/buffered_conversion.h"

#include "geometry/facet_normal.h"
#include "geometry/tube_wrap.h"
#include "io/byte_words.h"
#include "number/number_format.h"
#include "number/number_reading.h"
#include "platform/compiler.h"
#include "refine/facet_cutter.h"
#include "stl/ascii/ascii_reader.h"
#include "stl/ascii/facet_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

namespace tubewrap {

namespace {

using VertexLineGuess = LineGuess<LineTextSlot>;

// What a facet's conversion reads, gathered once a call from the values
// and the pass's context.
struct FacetConversion {
    float radius;
    bool compute_normals;
    const EchoHook& echo;
    XAngleMemo* x_angle_memo;
    PartSpan& span;
    const CutPlanes* cuts;
    CutStrip& strip;
    SpeculativeSurvey* bet;
};

// A vertex line from the whitespace before its keyword, bent; returns one
// past the written line, or null. May write up to line_text_tail_copy bytes
// past its head, whatever the line's length. `corner` is the bent vertex
// as floats, `read` the vertex as read.
char* convert_vertex_line(Scan& scan, char* out, const FacetConversion& settings,
                          LineTextMemo& lines, const VertexLineGuess& guess, int& hits,
                          float (&corner)[3], Point& read) {
    const char* start = scan.p;
    if (start >= scan.limit) {
        return nullptr;
    }
    const bool guessed = start == guess.start;
    const LineWindow window = guessed ? guess.window : line_window_at(start);
    LineTextSlot& slot = guessed ? *guess.slot : line_slot(lines, window);
    if (line_slot_holds(slot, window)) {
        out = write_fixed(out, vertex_line_head);
        std::memcpy(out, slot.tail, line_text_tail_copy);
        std::memcpy(corner, slot.corner, sizeof corner);
        read = {slot.x, slot.corner[1], slot.z};
        scan.p = start + slot.taken;
        scan.lines += slot.line_ends;
        ++hits;
        return out + slot.tail_length;
    }
    const long long lines_before = scan.lines;
    Point v{};
    if (take_token(scan) == nullptr || !take_number(scan, v.x) || !take_number(scan, v.y) ||
        !take_number(scan, v.z)) {
        return nullptr;
    }
    const WrapResult bent = settings.x_angle_memo != nullptr
                                ? wrap_remembered(*settings.x_angle_memo, v.x, v.z)
                                : wrap_onto_tube(v.x, v.z, settings.radius);
    // As the general reader: a point past float range is its to report.
    if (!bend_fits_single_precision(bent)) {
        return nullptr;
    }
    // A vertex the memo holds was noted when it was read first.
    {
        const double reach = static_cast<double>(settings.radius) + v.z;
        widen_span(settings.span, v.x, v.x, reach, reach);
        if (reach == 0.0) [[unlikely]] {
            note_axis_corner(settings.span, v.x);
        }
    }
    corner[0] = bent.x;
    corner[1] = v.y;
    corner[2] = static_cast<float>(bent.z);
    read = v;
    char* written = write_number_line(out, vertex_line_head, bent.x, v.y, bent.z);
    store_line(slot, window, static_cast<std::size_t>(scan.p - start), scan.lines - lines_before,
               out, static_cast<std::size_t>(written - out), corner, v.x, v.z);
    return written;
}

// The normal line and loop opener of a computed normal with this many
// parts below zero: each part takes a fixed width, and a minus more (0 of
// either sign is written unsigned, and counts as no minus).
std::size_t normal_opening_size(int minus_signs) {
    constexpr std::size_t unsigned_width = number_text_max - 1;
    return normal_line_head.size() + 3 * unsigned_width + 2 + 2 +
           static_cast<std::size_t>(minus_signs) + loop_opener_line.size();
}

Vector corner_vector(const float (&corner)[3]) {
    return {corner[0], corner[1], corner[2]};
}

// Whether scaling n to unit length keeps every part's sign and writes no
// part as 0 that is not 0, so that the minus signs of its line can be
// counted before the scaling: each part not 0 is at least 2^-100 of the
// largest, and so at least 2^-101 after it.
bool signs_survive_scaling(const Vector& n) {
    const double least = 0x1p-100 * std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)});
    auto holds = [least](double part) { return part == 0.0 || std::fabs(part) >= least; };
    return holds(n.x) && holds(n.y) && holds(n.z);
}

int minus_signs_of(double x, double y, double z) {
    return (x < 0.0 ? 1 : 0) + (y < 0.0 ? 1 : 0) + (z < 0.0 ? 1 : 0);
}

char* write_normal_opening(char* out, float x, float y, float z) {
    [[maybe_unused]] char* const start = out;
    out = write_fixed(write_number_line(out, normal_line_head, x, y, z), loop_opener_line);
    assert(out == start + normal_opening_size(minus_signs_of(x, y, z))); // the room kept for it
    return out;
}

// Writes the computed normal still owed to the last facet taken, if any:
// the output then holds whole facets. Taking the next facet calls it, and
// so does giving a facet up.
void write_pending_normal(FusedTextState& memo, ByteWriter& out) {
    if (memo.normal_pending) {
        memo.normal_pending = false;
        write_normal_opening(out.buffer + memo.pending_at, memo.pending[0], memo.pending[1],
                             memo.pending[2]);
    }
}

bool convert_facet_text(ByteReader& in, ByteWriter& out, const FacetConversion& settings,
                        FusedTextState& memo, Token& first, Token& second, ConversionStats& stats) {
    const char* buffer = in.buffer;
    // Only buffered bytes are read: the scan stops short of the buffer's end.
    Scan scan;
    if (!start_scan(in, scan)) {
        return false;
    }
    VertexLineGuess guesses[3];
    guess_vertex_lines(scan.p, scan.limit, memo.line_text_memo, guesses);
    TokenPair header{};
    if (!take_token_pair(scan, memo.header, header) ||
        is_end_marker({header.first, header.first_size})) {
        return false;
    }
    Point n{};
    if (!take_number(scan, n.x) || !take_number(scan, n.y) || !take_number(scan, n.z)) {
        return false;
    }
    // Nothing counts as written until the whole facet is: on a way out the
    // reserved room is simply not taken. A computed normal is known only
    // after the vertices, so their lines go where the last facet's normal
    // would put them, and are moved in the rare case this one's differs.
    if (memo.normal_pending && out.capacity - out.length < facet_text_max) {
        write_pending_normal(memo, out); // before the flush that makes room
    }
    char* const text = reserve_bytes(out, facet_text_max);
    char* o = text;
    if (!settings.compute_normals) {
        o = write_number_line(o, normal_line_head, n.x, n.y, n.z);
        o = write_fixed(o, loop_opener_line);
    } else {
        o += normal_opening_size(memo.normal_minus_signs);
    }
    // The loop opener's two words, three vertex lines, then the two
    // closers: the words are read and not kept.
    TokenPair words{};
    if (!take_token_pair(scan, memo.loop_opener, words)) {
        return false;
    }
    char* const vertex_text = o;
    char* v = vertex_text;
    int hits = 0;
    float corners[3][3];
    Facet read; // the corners as read; the normal is not needed
    read.normal = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        v = convert_vertex_line(scan, v, settings, memo.line_text_memo, guesses[i], hits,
                                corners[i], read.vertices[i]);
        if (v == nullptr) {
            return false;
        }
    }
    if (settings.cuts != nullptr && needs_cuts(read, *settings.cuts, settings.strip)) {
        return false;
    }
    if (!take_token_pair(scan, memo.closers, words)) {
        return false;
    }
    // Its corners' extremes were noted as each was read first; its own
    // width, which says whether it turns over bent whole, here.
    const Point* corner = read.vertices;
    note_facet_width(settings.span, greatest_of(corner[0].x, corner[1].x, corner[2].x) -
                                        least_of(corner[0].x, corner[1].x, corner[2].x));
    if (settings.compute_normals) {
        const Vector cross = corner_cross_product(
            corner_vector(corners[0]), corner_vector(corners[1]), corner_vector(corners[2]));
        write_pending_normal(memo, out); // the last facet's, computed long since
        const UnitNormal u = unit_normal(cross);
        const bool deferred = signs_survive_scaling(cross);
        // Deferred, the signs come from the cross product, so that nothing
        // here waits on the scaling; else (a part too small beside the
        // others for a float) from the normal itself.
        const int minus_signs =
            deferred ? minus_signs_of(cross.x, cross.y, cross.z) : minus_signs_of(u.x, u.y, u.z);
        if (minus_signs != memo.normal_minus_signs) [[unlikely]] {
            char* const moved = text + normal_opening_size(minus_signs);
            std::memmove(moved, vertex_text, static_cast<std::size_t>(v - vertex_text));
            v = moved + (v - vertex_text);
            memo.normal_minus_signs = minus_signs;
        }
        if (deferred) [[likely]] {
            memo.normal_pending = true;
            memo.pending_at = static_cast<std::size_t>(text - out.buffer);
            memo.pending[0] = u.x;
            memo.pending[1] = u.y;
            memo.pending[2] = u.z;
        } else {
            write_normal_opening(text, u.x, u.y, u.z);
        }
    }
    o = v;
    o = write_fixed(o, loop_closer_line);
    o = write_fixed(o, facet_closer_line);

    if (SpeculativeSurvey* speculation = settings.bet; speculation != nullptr) {
        survey_facet(speculation->survey, read);
        speculation->crosses_zero = speculation->crosses_zero || crosses_zero(read);
    }
    in.pos = static_cast<std::size_t>(scan.p - buffer);
    in.line += scan.lines;
    out.length += static_cast<std::size_t>(o - text);
    ++stats.buffered_facets;
    stats.line_memo_hits += hits;
    keep_token(first, header.first, header.first_size);
    keep_token(second, header.second, header.second_size);
    if (echoes(settings.echo)) {
        settings.echo.show(settings.echo.context, token_text(first), token_text(second), true);
    }
    return true;
}

} // namespace

bool convert_buffered_facet(ByteReader& in, ByteWriter& out, const BufferedConversion& conversion,
                            PassContext& context, PartSpan& span, SpeculativeSurvey* bet,
                            Token& first, Token& second, ConversionStats& stats) {
    FusedTextState& memo = *context.fused_text;
    const FacetConversion settings{conversion.radius,
                                   conversion.compute_normals,
                                   context.echo,
                                   context.x_angle_memo,
                                   span,
                                   context.cuts,
                                   context.strip,
                                   bet};
    if (convert_facet_text(in, out, settings, memo, first, second, stats)) {
        return true;
    }
    write_pending_normal(memo, out);
    return false;
}

} // namespace tubewrap
