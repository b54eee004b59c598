#include "io/whitespace.h"

namespace tubewrap {

bool skip_whitespace_refilling(ByteReader& in) {
    for (;;) {
        if (in.pos < in.end) {
            // A carriage return is the last byte buffered: with nothing
            // after it in the input it ends a line.
            if (ensure_available(in, 2) < 2) {
                ++in.line;
                ++in.pos;
            }
        } else if (!refill(in)) {
            return false;
        }
        if (skip_whitespace(in)) {
            return true;
        }
    }
}

} // namespace tubewrap
