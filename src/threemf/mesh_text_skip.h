// The text of a model part as a pass that reads its structure alone needs
// it: what lies between a <vertices> or <triangles> start tag and its end
// tag is left out, but for its line breaks, so that the parser's line
// numbers stay true. A mesh's points and triangles are most of a part, and
// parsing them only to pass over them would double the cost of reading a
// package. Comments, CDATA sections and processing instructions are passed
// over whole, so that no tag inside one is taken for markup; only
// unprefixed tags are seen, so a part that names the core namespace by a
// prefix keeps all its text. What is left out of a well-formed part
// changes none of its structure; a malformed one is still read in full by
// the passes that read its facets.
#pragma once

#include <string>
#include <string_view>

namespace tubewrap {

struct MeshTextSkip {
    enum class State {
        text,         // between markup: copied, or inside a mesh's list only its line breaks
        in_start_tag, // copying a <vertices ...> or <triangles ...> tag to its end
        in_markup,    // a comment, CDATA section or instruction, to `terminator`
    };
    State state = State::text;
    bool inside = false;         // in a <vertices> or <triangles> element's content
    std::string_view closing;    // its end tag's start: "</vertices" or "</triangles"
    std::string_view terminator; // in_markup: "-->", "]]>" or "?>"
    char quote = 0;              // in_start_tag: the quote of an attribute value open
    char last_in_tag = 0;        // in_start_tag: the tag's last byte so far
    std::string held;            // bytes the last text cut off before they could be told
};

// Appends to `out` what of `text`, the part's next bytes, the parser is to
// see; `last` where the part ends with them.
void skip_mesh_text(MeshTextSkip& skip, std::string_view text, bool last, std::string& out);

} // namespace tubewrap
