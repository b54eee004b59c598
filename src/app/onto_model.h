// The command's side of --onto: the model read, its round faces found,
// and either listed (--faces) or one chosen for the run (--face N, else
// the largest), refused where none fits.
#pragma once

#include "io/byte_writer.h"
#include "model/model_mesh.h"
#include "run/run.h"

#include <string>
#include <string_view>

namespace tubewrap {

struct OntoOptions {
    std::string model;           // the path given to --onto; empty without it
    bool list = false;           // --faces
    std::string face_text;       // --face N as typed; empty without it
    unsigned long long face = 0; // N, once checked; 0: the largest
};

// "" or why --face's value is not a face number.
std::string face_option_fault(OntoOptions& options);

// Reads the model into `model` and finds its faces. Listed (--faces):
// the exit status, 0. Otherwise the chosen face goes into
// `request.onto`, and -1 goes on to the run; a refusal or a model that
// cannot be read is said on `errors`, with the exit status.
int prepare_onto(const OntoOptions& options, ByteWriter& errors, ModelMesh& model,
                 RunRequest& request);

} // namespace tubewrap
