// The extent pass: every facet of the input read, oriented, and its
// corners' extremes noted, with the outlines of its two ends where it is
// to close into a ring; nothing bent or written. Sizes and placements
// that depend on the part (an angle, a ring, centring, resting on the
// surface) are known only after it.
#pragma once

#include "conversion/bend.h"
#include "conversion/pass_context.h"
#include "conversion/tube_request.h"
#include "io/byte_reader.h"
#include "ring/end_outlines.h"
#include "source/facet_source.h"
#include "source/input_fault.h"

namespace tubewrap {

// `outlines` may be null. false, with the fault, where the input is
// unusable; a binary record that is not finite may pass unseen (see
// extent_is_finite). Text facets are read straight from the buffer where
// they can be through the context's text_reading memo, if any, else all
// step by step: the extent is the same either way.
bool measure_part(ByteReader& in, const InputShape& shape, TubeAxis axis, PartExtent& extent,
                  EndOutlines* outlines, InputFault& fault, PassContext& context);

// Whether every extreme is finite; where not, the input holds a record
// that is not finite, and a pass that checks each facet finds it.
bool extent_is_finite(const PartExtent& extent);

// That pass: false, with the fault, where the input is unusable.
bool check_part(ByteReader& in, const InputShape& shape, InputFault& fault);

} // namespace tubewrap
