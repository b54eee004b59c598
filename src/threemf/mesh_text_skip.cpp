#include "threemf/mesh_text_skip.h"

#include <algorithm>
#include <cstddef>

namespace tubewrap {

namespace {

using State = MeshTextSkip::State;

struct ListTags {
    std::string_view start, end;
};
constexpr ListTags list_tags[] = {{"<vertices", "</vertices"}, {"<triangles", "</triangles"}};

struct Markup {
    std::string_view open, close;
};
constexpr Markup markups[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

enum class Match { no, yes, cut_off };

bool ends_name(char c) {
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the text at `at` begins with `tag` (and, where `named`, a byte
// that ends a name follows it); cut_off where the text ends too soon to
// tell.
Match match_at(std::string_view text, std::size_t at, std::string_view tag, bool named) {
    const std::string_view rest = text.substr(at);
    const std::size_t needed = tag.size() + (named ? 1 : 0);
    if (rest.size() < needed) {
        const std::size_t n = std::min(rest.size(), tag.size());
        return rest.substr(0, n) == tag.substr(0, n) ? Match::cut_off : Match::no;
    }
    if (!rest.starts_with(tag)) {
        return Match::no;
    }
    return !named || ends_name(rest[tag.size()]) ? Match::yes : Match::no;
}

// Bytes of the part: copied, or inside a list their line breaks alone.
void pass_on(const MeshTextSkip& skip, std::string_view bytes, std::string& out) {
    if (skip.inside) {
        out.append(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')), '\n');
    } else {
        out.append(bytes);
    }
}

// At a '<' in text: what begins there. Returns the bytes taken, or 0 where
// the text ends before that can be told.
std::size_t take_markup(MeshTextSkip& skip, std::string_view text, std::size_t at, bool last,
                        std::string& out) {
    bool cut_off = false;
    for (const Markup& m : markups) {
        const Match match = match_at(text, at, m.open, false);
        if (match == Match::yes) {
            pass_on(skip, m.open, out);
            skip.state = State::in_markup;
            skip.terminator = m.close;
            return m.open.size();
        }
        cut_off = cut_off || match == Match::cut_off;
    }
    for (const ListTags& tags : list_tags) {
        const std::string_view tag = skip.inside ? skip.closing : tags.start;
        const Match match = match_at(text, at, tag, true);
        if (match == Match::yes) {
            if (skip.inside) { // the end tag itself is copied, as text from here on
                skip.inside = false;
                out.push_back('<');
                return 1;
            }
            out.append(tag);
            skip.state = State::in_start_tag;
            skip.closing = tags.end;
            skip.quote = 0;
            skip.last_in_tag = 0;
            return tag.size();
        }
        cut_off = cut_off || match == Match::cut_off;
        if (skip.inside) {
            break; // only the one end tag is looked for
        }
    }
    if (cut_off && !last) {
        return 0;
    }
    pass_on(skip, "<", out);
    return 1;
}

// Copies the start tag to its '>', outside quotes; returns the bytes taken.
std::size_t take_start_tag(MeshTextSkip& skip, std::string_view text, std::size_t at,
                           std::string& out) {
    std::size_t i = at;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (skip.quote != 0) {
            if (c == skip.quote) {
                skip.quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            skip.quote = c;
        } else if (c == '>') {
            skip.state = State::text;
            skip.inside = skip.last_in_tag != '/';
            ++i;
            break;
        }
        skip.last_in_tag = c;
    }
    out.append(text.substr(at, i - at));
    return i - at;
}

} // namespace

void skip_mesh_text(MeshTextSkip& skip, std::string_view input, bool last, std::string& out) {
    std::string joined;
    std::string_view text = input;
    if (!skip.held.empty()) {
        joined = std::move(skip.held);
        skip.held.clear();
        joined.append(input);
        text = joined;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        switch (skip.state) {
        case State::text: {
            const std::size_t lt = std::min(text.find('<', at), text.size());
            pass_on(skip, text.substr(at, lt - at), out);
            at = lt;
            if (at < text.size()) {
                const std::size_t taken = take_markup(skip, text, at, last, out);
                if (taken == 0) {
                    skip.held.assign(text.substr(at));
                    return;
                }
                at += taken;
            }
            break;
        }
        case State::in_start_tag:
            at += take_start_tag(skip, text, at, out);
            break;
        case State::in_markup: {
            const std::size_t end = text.find(skip.terminator, at);
            if (end == std::string_view::npos) {
                // Its terminator may begin in the bytes still to come.
                const std::size_t keep =
                    last ? 0 : std::min(text.size() - at, skip.terminator.size() - 1);
                pass_on(skip, text.substr(at, text.size() - at - keep), out);
                if (keep > 0) {
                    skip.held.assign(text.substr(text.size() - keep));
                }
                return;
            }
            pass_on(skip, text.substr(at, end + skip.terminator.size() - at), out);
            at = end + skip.terminator.size();
            skip.state = State::text;
            break;
        }
        }
    }
}

} // namespace tubewrap
