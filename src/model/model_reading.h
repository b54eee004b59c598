// The model read whole into memory, whatever its form: STL text or
// records, or a 3MF package with its build's transforms and unit applied
// (in millimetres, as a part is read), its corners welded by exact bits.
#pragma once

#include "model/model_mesh.h"
#include "source/input_fault.h"

#include <string_view>

namespace tubewrap {

enum class ModelReadFailure {
    none,
    file_error,  // `error`, an errno: the file cannot be opened or read
    input_fault, // `fault` says what and where, as for a part
};

struct ModelReadFault {
    ModelReadFailure failure = ModelReadFailure::none;
    int error = 0;
    InputFault fault;
};

// The model at `path` (a file, or a stream such as a named pipe, read to
// its end first); false with the fault.
bool read_model_mesh(std::string_view path, ModelMesh& mesh, ModelReadFault& fault);

// The same from bytes in memory.
bool read_model_bytes(std::string_view bytes, ModelMesh& mesh, ModelReadFault& fault);

} // namespace tubewrap
