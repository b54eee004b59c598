// The text form's writer: the output text, facet by facet.
#pragma once

#include "io/byte_writer.h"
#include "stl/facet.h"

namespace tubewrap {

void write_ascii_opening(ByteWriter& out);
void write_ascii_facet(ByteWriter& out, const BentFacet& facet);
void write_ascii_closing(ByteWriter& out);

} // namespace tubewrap
