// Which of a model's round faces a run bends onto (--face N, else the
// largest), for every front end that reads a model: the command's and
// the page's.
#pragma once

#include "io/byte_writer.h"
#include "model/round_face.h"
#include "run/run.h"

#include <string_view>
#include <vector>

namespace tubewrap {

// Face `number` (from 1; 0 for the largest) of `faces`, those of the model
// that messages name `model_name`, put into `request.onto`: true, or
// false with the refusal said on `errors`: no round face, a number beyond
// the list, a cone.
bool choose_round_face(unsigned long long number, std::string_view model_name,
                       const std::vector<RoundFace>& faces, ByteWriter& errors,
                       RunRequest& request);

} // namespace tubewrap
