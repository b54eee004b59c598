#include "stl/buffered_facet.h"

#include "geometry/tube_wrap.h"
#include "stl/byte_words.h"
#include "stl/facet_conversion.h"
#include "stl/facet_text.h"
#include "stl/number_format.h"
#include "stl/number_reading.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace tubewrap {

namespace {

// The scan may start a token, a number or a vertex line anywhere before
// its limit; this much stays buffered past it for what they read: a line
// key's window, which covers a short token and a short number's lookahead.
constexpr std::size_t scan_slack = line_window + 16;
// What is left is generous for the layout exporters write (a facet of
// 250 to 300 bytes).
static_assert(facet_window - scan_slack >= 768);

struct Scan {
    const char* p;     // next byte
    const char* limit; // the scan gives up on reaching it
    const char* end;   // one past the last buffered byte
    long long lines;   // line ends passed
};

// Skips whitespace, counting line ends; false on reaching the limit.
bool skip_space(Scan& scan) {
    for (const char* p = scan.p;; ++p) {
        if (p >= scan.limit) {
            return false;
        }
        if (!is_whitespace(*p)) {
            scan.p = p;
            return true;
        }
        scan.lines += *p == '\n' ? 1 : 0;
    }
}

// Skips whitespace and takes a token of at most 15 bytes without control
// bytes; returns where it starts, or null.
const char* take_token(Scan& scan) {
    if (!skip_space(scan)) {
        return nullptr;
    }
    const char* token = scan.p;
    int size = first_byte_below_space(load_word(token));
    if (size == 8) {
        size += first_byte_below_space(load_word(token + 8));
    }
    if (size >= 16 || !is_whitespace(token[size])) {
        return nullptr;
    }
    scan.p = token + size;
    return token;
}

// Skips whitespace and takes a number the short reader reads whole, up to
// whitespace.
bool take_number(Scan& scan, float& value) {
    if (!skip_space(scan)) {
        return false;
    }
    const char* stop = read_short_number(scan.p, scan.end, value);
    if (stop == nullptr || !is_whitespace(*stop)) {
        return false;
    }
    scan.p = stop;
    return true;
}

char* write_fixed(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// A line of three numbers; each number may write one byte past its text.
char* write_number_line(char* out, std::string_view head, double a, double b, double c) {
    out = write_fixed(out, head);
    out = format_number(out, a);
    *out++ = ' ';
    out = format_number(out, b);
    *out++ = ' ';
    out = format_number(out, c);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

// The numbers of a vertex line after its keyword, bent; returns one past
// the written line, or null.
char* convert_vertex_line(Scan& scan, char* out, float radius, LineCache& lines) {
    const char* line = scan.p;
    const LineKey key = line_key_at(line);
    CachedLine* slot = nullptr;
    if (key.length != 0) {
        slot = &line_slot(lines, key);
        if (line_slot_holds(*slot, key)) {
            std::memcpy(out, slot->text, line_text_max);
            scan.p = line + key.start + key.length;
            return out + slot->text_length;
        }
    }
    Vertex v{};
    if (!take_number(scan, v.x) || !take_number(scan, v.y) || !take_number(scan, v.z)) {
        return nullptr;
    }
    WrapResult bent = wrap_onto_tube(v.x, v.z, radius);
    // As the general reader: a point past float range is its to report.
    if (!std::isfinite(bent.x) || !std::isfinite(static_cast<float>(bent.z))) {
        return nullptr;
    }
    char* written = write_number_line(out, vertex_line_head, bent.x, v.y, bent.z);
    if (slot != nullptr && scan.p == line + key.start + key.length) {
        store_line(*slot, key, out, static_cast<std::size_t>(written - out));
    }
    return written;
}

void keep_token(Token& token, const char* text, const char* end) {
    token.length = static_cast<std::size_t>(end - text);
    std::memcpy(token.text, text, token.length);
    token.text[token.length] = '\0';
}

} // namespace

bool convert_buffered_facet(ByteReader& in, ByteWriter& out, ByteWriter& console, float radius,
                            LineCache& lines, Token& first, Token& second) {
    const char* buffer = in.buffer.get();
    Scan scan{buffer + in.pos, buffer + in.pos + facet_window - scan_slack, buffer + in.end, 0};

    const char* first_text = take_token(scan);
    if (first_text == nullptr) {
        return false;
    }
    const char* first_end = scan.p;
    if (is_end_marker({first_text, static_cast<std::size_t>(first_end - first_text)})) {
        return false;
    }
    const char* second_text = take_token(scan);
    if (second_text == nullptr) {
        return false;
    }
    const char* second_end = scan.p;
    FacetNormal n{};
    if (!take_number(scan, n.x) || !take_number(scan, n.y) || !take_number(scan, n.z)) {
        return false;
    }
    // Nothing counts as written until the whole facet is: on a way out the
    // reserved room is simply not taken.
    char* const text = reserve_bytes(out, facet_text_max);
    char* o = write_number_line(text, normal_line_head, n.x, n.y, n.z);
    // The loop opener's two words, then three vertices behind a word each,
    // then the two closers: read and not kept.
    if (take_token(scan) == nullptr || take_token(scan) == nullptr) {
        return false;
    }
    o = write_fixed(o, loop_opener_line);
    for (int i = 0; i < 3; ++i) {
        if (take_token(scan) == nullptr) {
            return false;
        }
        o = convert_vertex_line(scan, o, radius, lines);
        if (o == nullptr) {
            return false;
        }
    }
    if (take_token(scan) == nullptr) {
        return false;
    }
    o = write_fixed(o, loop_closer_line);
    if (take_token(scan) == nullptr) {
        return false;
    }
    o = write_fixed(o, facet_closer_line);

    in.pos = static_cast<std::size_t>(scan.p - buffer);
    in.line += scan.lines;
    out.length += static_cast<std::size_t>(o - text);
    keep_token(first, first_text, first_end);
    keep_token(second, second_text, second_end);
    show_text(console, token_text(first));
    show_text(console, token_text(second));
    show_text(console, printed_text);
    return true;
}

} // namespace tubewrap
