#include "conversion/part_conversion.h"

#include "conversion/fused_text/buffered_conversion.h"
#include "conversion/record_runs.h"
#include "geometry/facet_normal.h"
#include "geometry/tube_wrap.h"
#include "platform/compiler.h"
#include "refine/facet_cutter.h"
#include "ring/ring_weld.h"
#include "stl/ascii/ascii_reader.h"
#include "stl/ascii/ascii_writer.h"
#include "stl/ascii/facet_text.h"
#include "stl/binary/binary_reader.h"
#include "stl/binary/binary_writer.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace tubewrap {

namespace {

struct Conversion {
    ByteReader& in;
    ByteWriter& out;
    const ConversionSettings& settings;
    PassContext& context;
    SpeculativeSurvey* bet; // surveys each facet, if set
    ConversionResult result;
    FacetRun run; // the batch's facets, for the bet
    // A 3MF input's instance the facet belongs to, which a 3MF output
    // keeps as an object of its own; 0 for STL.
    unsigned long long instance = 0;
};

void echo(Conversion& c, EchoWords words, bool printed) {
    if (echoes(c.context.echo)) {
        c.context.echo.show(c.context.echo.context, words.first, words.second, printed);
    }
}

void count_read(Conversion& c, unsigned long long facets = 1) {
    const unsigned long long before = c.result.facets_read;
    c.result.facets_read += facets;
    if (c.result.facets_read / progress_every != before / progress_every &&
        c.context.progress.report != nullptr) {
        c.context.progress.report(c.context.progress.context, bytes_taken(c.in),
                                  c.result.facets_written);
    }
}

// A cut facet writes many pieces, so a coarse part refined finely is
// told by what it writes as well, or it would go quiet for seconds.
void count_piece_written(Conversion& c) {
    if (c.result.facets_written % progress_every == 0 && c.context.progress.report != nullptr) {
        c.context.progress.report(c.context.progress.context, bytes_taken(c.in),
                                  c.result.facets_written);
    }
}

// Bends the first `vertices` vertices of a placed facet; returns the
// index of the first that bends past float range, or -1.
TUBEWRAP_ALWAYS_INLINE int bend_vertices(const Facet& facet, int vertices, const Bend& bend,
                                         XAngleMemo* wraps, BentFacet& bent) {
    for (int i = 0; i < vertices; ++i) {
        const Point& v = facet.vertices[i];
        const float x = angle_x(bend, v.x);
        const WrapResult wrapped = wraps != nullptr ? wrap_remembered(*wraps, x, v.z)
                                                    : wrap_onto_tube(x, v.z, bend.radius);
        if (!bend_fits_single_precision(wrapped)) {
            return i;
        }
        bent.vertices[i] = bent_point(bend, wrapped, v.y);
    }
    return -1;
}

// The cross product of the bent corners, as a binary file keeps them.
TUBEWRAP_ALWAYS_INLINE Vector bent_cross_product(const BentFacet& bent) {
    Vector corners[3];
    for (int i = 0; i < 3; ++i) {
        const BentPoint& v = bent.vertices[i];
        corners[i] = {v.x, v.y, static_cast<float>(v.z)};
    }
    return corner_cross_product(corners[0], corners[1], corners[2]);
}

TUBEWRAP_ALWAYS_INLINE void set_normal(BentFacet& bent, const UnitNormal& n) {
    bent.normal = {n.x, n.y, n.z};
}

// The rest of a whole facet once its vertices are bent.
TUBEWRAP_ALWAYS_INLINE void finish_bent_facet(const Facet& facet,
                                              const ConversionSettings& settings, BentFacet& bent) {
    bent.attribute = facet.attribute;
    if (settings.normals == NormalSource::as_read) {
        bent.normal = settings.bend.motion.active
                          ? turned_normal(settings.bend.motion, facet.normal)
                          : facet.normal;
        return;
    }
    set_normal(bent, unit_normal(bent_cross_product(bent)));
}

// The corners as a binary file keeps them: a 3MF output's points, read
// back, are the binary output's.
void write_package_triangle(Conversion& c, const BentFacet& bent) {
    float corners[3][3];
    for (int i = 0; i < 3; ++i) {
        const BentPoint& v = bent.vertices[i];
        corners[i][0] = v.x;
        corners[i][1] = v.y;
        corners[i][2] = static_cast<float>(v.z);
    }
    add_package_triangle(*c.context.package.package, corners, c.instance);
}

void write_facet(Conversion& c, const BentFacet& bent) {
    switch (c.settings.output) {
    case OutputForm::ascii:
        write_ascii_facet(c.out, bent, c.context.point_text_memo);
        break;
    case OutputForm::binary:
        write_binary_facet(c.out, bent);
        break;
    case OutputForm::three_mf:
        write_package_triangle(c, bent);
        break;
    }
    ++c.result.facets_written;
}

// What comes before the facets: `declared` is a binary output's count,
// where known.
void write_opening(Conversion& c, std::uint32_t declared) {
    const ConversionSettings& s = c.settings;
    switch (s.output) {
    case OutputForm::ascii:
        write_ascii_opening(c.out);
        break;
    case OutputForm::binary:
        write_binary_opening(c.out, s.binary_header, declared);
        break;
    case OutputForm::three_mf: {
        const PackageTarget& package = c.context.package;
        start_package(*package.package, c.out, s.unit, s.title, package.scratch,
                      package.scratch_capacity, package.in_memory);
        break;
    }
    }
}

// What comes after them. A 3MF output leaves out the triangles two of
// whose corners are one point, so its count is the model's.
void write_closing(Conversion& c) {
    switch (c.settings.output) {
    case OutputForm::ascii:
        write_ascii_closing(c.out);
        break;
    case OutputForm::binary:
        break;
    case OutputForm::three_mf: {
        PackageOutput& package = *c.context.package.package;
        const int error = finish_package(package);
        if (error != 0 && c.out.error == 0) {
            c.out.error = error;
        }
        c.result.facets_written = package.model.triangles_written;
        break;
    }
    }
}

// A placed facet bent whole; false, with the fault, where a corner bends
// past float range.
bool bend_whole(const Conversion& c, const Facet& placed, BentFacet& bent, InputFault& fault) {
    if (bend_vertices(placed, 3, c.settings.bend, c.context.x_angle_memo, bent) >= 0) {
        fault = {};
        fault.kind = FaultKind::bend_out_of_range;
        return false;
    }
    finish_bent_facet(placed, c.settings, bent);
    return true;
}

bool write_whole(Conversion& c, const Facet& placed, InputFault& fault) {
    BentFacet bent;
    if (!bend_whole(c, placed, bent, fault)) {
        return false;
    }
    write_facet(c, bent);
    return true;
}

// Whether two numbers within a few units of the eighth digit of each
// other are written as the same eight digits.
TUBEWRAP_NOINLINE bool same_digits(double a, double b) {
    char a_text[number_text_max + 1];
    char b_text[number_text_max + 1];
    const char* a_end = format_number(a_text, a);
    const char* b_end = format_number(b_text, b);
    return std::string_view(a_text, static_cast<std::size_t>(a_end - a_text)) ==
           std::string_view(b_text, static_cast<std::size_t>(b_end - b_text));
}

// Whether two numbers of a bent point read back as one in the text's
// eight digits, which only numbers that near each other can share: the
// digits are formatted only for those, so that the common case, inlined,
// costs a few comparisons.
TUBEWRAP_ALWAYS_INLINE bool same_written_text(double a, double b) {
    if (a == b) {
        return true;
    }
    if (std::fabs(a - b) > 1e-6 * std::max(std::fabs(a), std::fabs(b))) {
        return false;
    }
    return same_digits(a, b);
}

TUBEWRAP_ALWAYS_INLINE bool same_written_text(const BentPoint& a, const BentPoint& b) {
    return same_written_text(a.x, b.x) && same_written_text(a.y, b.y) &&
           same_written_text(a.z, b.z);
}

// As binary STL and 3MF write them: floats.
bool same_floats(const BentPoint& a, const BentPoint& b) {
    return a.x == b.x && a.y == b.y && static_cast<float>(a.z) == static_cast<float>(b.z);
}

// A piece two of whose corners are written as one point has no area: cut
// points of a facet's two edges that round together (across a needle) make
// one, and the text's digits merge more than floats do. Its two other
// edges are each other's reverse, so leaving it out keeps a closed mesh
// closed.
bool written_without_area(const BentFacet& bent, OutputForm form) {
    const BentPoint* v = bent.vertices;
    if (form != OutputForm::ascii) {
        return same_floats(v[0], v[1]) || same_floats(v[1], v[2]) || same_floats(v[2], v[0]);
    }
    return same_written_text(v[0], v[1]) || same_written_text(v[1], v[2]) ||
           same_written_text(v[2], v[0]);
}

bool has_equal_corners(const Facet& facet) {
    const Point* v = facet.vertices;
    const auto same = [](const Point& a, const Point& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    };
    return same(v[0], v[1]) || same(v[1], v[2]) || same(v[2], v[0]);
}

// The pieces of a facet that the cut planes cross, bent and written, but
// for those the cuts leave with no area where the facet had some; whole,
// where the planes it crosses lie within rounding of its corners. A
// point where an edge is cut lies between the edge's ends, whose bends
// fit, so its own bend failing is all but impossible; if it does, it is
// reported as the facet's.
bool write_pieces(Conversion& c, const Facet& facet, InputFault& fault) {
    FacetCutter cutter;
    start_cutting(cutter, facet, *c.context.cuts);
    if (!cuts_facet(cutter)) {
        return write_whole(c, facet, fault);
    }
    const bool keep_all = has_equal_corners(facet);
    Facet piece;
    while (c.out.error == 0 && next_piece(cutter, piece)) {
        BentFacet bent;
        if (!bend_whole(c, piece, bent, fault)) {
            return false;
        }
        if (keep_all || !written_without_area(bent, c.settings.output)) {
            write_facet(c, bent);
            count_piece_written(c);
        }
    }
    return true;
}

// A facet of a ring: the weld's pieces (none for an end wall, a fan where
// the other end has points on this one's outline), each placed, then cut
// or bent whole.
bool write_welded(Conversion& c, const Facet& facet, InputFault& fault) {
    WeldCursor weld;
    start_welding(weld, *c.context.weld, oriented_facet(c.settings.bend, facet));
    Facet piece;
    while (c.out.error == 0 && next_welded_piece(weld, piece)) {
        const Facet placed = shifted_facet(c.settings.bend, piece);
        const bool cut =
            c.context.cuts != nullptr && needs_cuts(placed, *c.context.cuts, c.context.strip);
        if (!(cut ? write_pieces(c, placed, fault) : write_whole(c, placed, fault))) {
            return false;
        }
    }
    return true;
}

// The memo slots of the record's vertices, asked for ahead of their use.
void prefetch_wraps(const char* record, const XAngleMemo& wraps) {
    for (std::size_t i = 0; i < 3; ++i) {
        float x;
        std::memcpy(&x, record + 12 + 12 * i, sizeof x);
        prefetch_wrap(wraps, x);
    }
}

// The next record's memo slots asked for while this facet is bent; text
// and packages are read too slowly for it to matter.
void prefetch_next(const BinaryReader& reader, const XAngleMemo* wraps) {
    const ByteReader& in = *reader.in;
    if (wraps != nullptr && in.end - in.pos >= binary_record_size) {
        prefetch_wraps(in.buffer + in.pos, *wraps);
    }
}

template <class Reader> void prefetch_next(const Reader& /*reader*/, const XAngleMemo* /*wraps*/) {}

// A source with no batches (a package's facets are read one at a time:
// its model is text that only the model reader parses).
template <class Reader> bool convert_buffered(Conversion& /*c*/, Reader& /*reader*/) {
    return false;
}

// The common text facet, straight from the buffer.
bool convert_buffered(Conversion& c, AsciiReader& reader) {
    const ConversionSettings& s = c.settings;
    if (s.path != FacetPath::buffered_where_possible || c.out.capacity < facet_text_max ||
        s.output != OutputForm::ascii || !bend_is_plain(s.bend)) {
        return false;
    }
    buffer_facet_window(c.in);
    const BufferedConversion conversion{s.bend.radius,
                                        s.normals == NormalSource::from_bent_vertices};
    if (!convert_buffered_facet(c.in, c.out, conversion, c.context, c.result.span, c.bet,
                                reader.first, reader.second, c.result.stats)) {
        return false;
    }
    count_read(c);
    ++c.result.facets_written;
    return true;
}

// Binary in, binary out: the whole records in the buffer, in two loops
// with no call, so that the work of neighbouring facets overlaps: the
// first bends them, the second finishes their normals (whose square roots
// and divisions, each waiting on the last, would otherwise stall every
// facet) and writes them. It stops before a record it cannot take (one
// that is not tame, so may not be finite or may bend past float range, or
// one to be cut) and leaves it, a record across a refill and the end to
// the general loop, which checks and reports them.
bool convert_buffered(Conversion& c, BinaryReader& reader) {
    const ConversionSettings& s = c.settings;
    const PassContext& context = c.context;
    constexpr std::size_t batch_max = 64;
    if (s.output != OutputForm::binary || context.x_angle_memo == nullptr || moves_part(s.bend) ||
        c.out.capacity < batch_max * binary_record_size ||
        !(std::fabs(s.bend.radius) < tame_radius_limit)) {
        return false;
    }
    const RecordBatch batch = buffered_records(reader, batch_max);
    if (batch.count == 0) {
        return false;
    }
    const bool compute_normals = s.normals == NormalSource::from_bent_vertices;
    SpeculativeSurvey* const bet = c.bet;
    if (bet != nullptr) {
        start_run(c.run, bet->survey);
    }
    BentFacet bent[batch_max];
    Vector cross[batch_max];
    std::size_t done = 0;
    for (; done < batch.count; ++done) {
        const char* record = batch_record(batch, done);
        if (!record_is_tame(record)) {
            break;
        }
        const Facet facet = binary_record_facet(record);
        if (context.cuts != nullptr && needs_cuts(facet, *context.cuts, c.context.strip)) {
            break;
        }
        if (s.bend.ring && touches_ring_end(facet, s.bend)) {
            break; // dropped or split by the weld
        }
        if (bet != nullptr) {
            add_to_run(c.run, facet);
        }
        note_facet_span(c.result.span, s.bend, facet);
        if (done + 1 < batch.count) {
            prefetch_wraps(record + binary_record_size, *context.x_angle_memo);
        }
        prefetch_ahead(batch, done);
        BentFacet& b = bent[done];
        for (int i = 0; i < 3; ++i) { // tame: each bend fits
            const Point& v = facet.vertices[i];
            const WrapResult wrapped = wrap_remembered(*context.x_angle_memo, v.x, v.z);
            b.vertices[i] = {wrapped.x, v.y, wrapped.z};
        }
        b.attribute = facet.attribute;
        if (compute_normals) {
            cross[done] = bent_cross_product(b);
        } else {
            b.normal = facet.normal;
        }
    }
    if (done == 0) {
        return false;
    }
    if (bet != nullptr) {
        bet->crosses_zero = bet->crosses_zero || c.run.crosses_zero;
        survey_record_run(bet->survey, c.run, batch.first);
    }
    char* const out = reserve_bytes(c.out, done * binary_record_size);
    for (std::size_t i = 0; i < done; ++i) {
        if (compute_normals) {
            set_normal(bent[i], unit_normal(cross[i]));
        }
        write_binary_record(out + i * binary_record_size, bent[i]);
    }
    take_records(reader, done);
    c.out.length += done * binary_record_size;
    c.result.facets_written += done;
    c.result.stats.buffered_facets += static_cast<long long>(done);
    count_read(c, done);
    return true;
}

ConversionOutcome fail(Conversion& c, const InputFault& fault) {
    c.result.fault = fault;
    return ConversionOutcome::input_error;
}

// After each facet or batch: a full disk stops the pass rather than let it
// read on, and so does a lost bet.
ConversionOutcome outcome_so_far(const Conversion& c) {
    if (c.out.error != 0) {
        return ConversionOutcome::output_error;
    }
    if (c.bet != nullptr && !speculation_stands(*c.bet)) {
        return ConversionOutcome::bet_lost;
    }
    return ConversionOutcome::completed;
}

template <class Reader> ConversionOutcome convert_facets(Conversion& c, Reader& reader) {
    InputFault fault;
    Facet facet;
    BentFacet bent;
    const PassContext& context = c.context;
    for (;;) {
        if (convert_buffered(c, reader)) {
            if (const ConversionOutcome so_far = outcome_so_far(c);
                so_far != ConversionOutcome::completed) {
                return so_far;
            }
            continue;
        }
        FacetProgress progress;
        const FacetReadStatus status = read_facet(reader, facet, progress, fault);
        if (status == FacetReadStatus::end) {
            echo(c, end_words(reader), false);
            write_closing(c);
            return c.out.error != 0 ? ConversionOutcome::output_error
                                    : ConversionOutcome::completed;
        }
        if (progress.header_read) {
            echo(c, header_words(reader), true);
        }
        prefetch_next(reader, context.x_angle_memo);
        c.instance = instance_of(reader);
        const Facet placed = placed_facet(c.settings.bend, facet);
        const int vertices = status == FacetReadStatus::facet ? 3 : progress.vertices_read;
        const int out_of_range =
            bend_vertices(placed, vertices, c.settings.bend, context.x_angle_memo, bent);
        if (out_of_range >= 0) {
            fault = {};
            fault.kind = FaultKind::bend_out_of_range;
            place_vertex_fault(reader, out_of_range, fault);
            return fail(c, fault);
        }
        if (status == FacetReadStatus::fault) {
            return fail(c, fault);
        }
        count_read(c);
        ++c.result.stats.stepwise_facets;
        note_facet_span(c.result.span, c.settings.bend, placed);
        if (SpeculativeSurvey* bet = c.bet; bet != nullptr) {
            survey_facet(bet->survey, placed);
            bet->crosses_zero = bet->crosses_zero || crosses_zero(placed);
        }
        if (context.weld != nullptr) {
            if (!write_welded(c, facet, fault)) {
                place_vertex_fault(reader, 0, fault);
                return fail(c, fault);
            }
        } else if (context.cuts != nullptr && needs_cuts(placed, *context.cuts, c.context.strip)) {
            if (!write_pieces(c, placed, fault)) {
                place_vertex_fault(reader, 0, fault);
                return fail(c, fault);
            }
        } else {
            finish_bent_facet(placed, c.settings, bent);
            write_facet(c, bent);
        }
        if (const ConversionOutcome so_far = outcome_so_far(c);
            so_far != ConversionOutcome::completed) {
            return so_far;
        }
    }
}

// What comes before the facets, and their words echoed: a binary output
// from binary input, bent whole, knows its count from the start.
template <class Reader> void open_output(Conversion& c, const Reader& reader) {
    if constexpr (std::is_same_v<Reader, AsciiReader>) {
        echo(c, {token_text(reader.first), ""}, true);
        write_opening(c, 0);
    } else if constexpr (std::is_same_v<Reader, BinaryReader>) {
        echo(c, {"solid", ""}, true);
        const bool whole = c.context.cuts == nullptr && c.context.weld == nullptr;
        write_opening(c, whole ? reader.declared : 0);
    } else {
        write_opening(c, 0); // every instance into the one output, an object each in 3MF
    }
}

} // namespace

ConversionResult convert_part(ByteReader& in, const InputShape& shape, ByteWriter& out,
                              const ConversionSettings& settings, PassContext& context,
                              SpeculativeSurvey* bet) {
    assert(settings.path == FacetPath::stepwise_only || context.fused_text != nullptr);
    assert(context.x_angle_memo == nullptr || context.x_angle_memo->radius == settings.bend.radius);
    assert(context.weld == nullptr || settings.bend.ring);
    assert(bet == nullptr || context.cuts == nullptr);
    assert(settings.output != OutputForm::three_mf || context.package.package != nullptr);
    assert(shape.form != InputForm::three_mf || shape.package != nullptr);
    context.strip = {}; // each pass looks its planes up afresh
    Conversion c{in, out, settings, context, bet, {}, {}, {}};
    FacetSource source;
    if (!open_facet_source(source, in, shape, settings.every_solid, c.result.fault)) {
        c.result.outcome = ConversionOutcome::input_error;
        return c.result;
    }
    c.result.outcome = with_reader(source, [&c](auto& reader) {
        open_output(c, reader);
        const ConversionOutcome outcome = convert_facets(c, reader);
        c.result.solids = solids_of(reader);
        return outcome;
    });
    return c.result;
}

} // namespace tubewrap
