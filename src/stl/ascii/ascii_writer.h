// The text form's writer: the output text, facet by facet.
#pragma once

#include "io/byte_writer.h"
#include "stl/ascii/point_text_memo.h"
#include "stl/facet.h"

namespace tubewrap {

void write_ascii_opening(ByteWriter& out);
// With a memo, vertex lines seen before are copied, not formatted again.
void write_ascii_facet(ByteWriter& out, const BentFacet& facet, PointTextMemo* memo = nullptr);
void write_ascii_closing(ByteWriter& out);

} // namespace tubewrap
