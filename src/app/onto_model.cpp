#include "app/onto_model.h"

#include "app/exit_status.h"
#include "app/face_choice.h"
#include "app/messages.h"
#include "model/model_reading.h"
#include "model/round_faces.h"
#include "platform/os.h"

#include <charconv>
#include <memory>
#include <vector>

namespace tubewrap {

std::string face_option_fault(OntoOptions& options) {
    if (options.face_text.empty()) {
        return "";
    }
    const char* first = options.face_text.data();
    const char* last = first + options.face_text.size();
    unsigned long long n = 0;
    const auto [end, error] = std::from_chars(first, last, n);
    if (error != std::errc{} || end != last || n == 0) {
        return "invalid face \"" + options.face_text +
               "\": expected a face's number from --faces, 1 or more";
    }
    options.face = n;
    return "";
}

int prepare_onto(const OntoOptions& options, ByteWriter& errors, ModelMesh& model,
                 RunRequest& request) {
    ModelReadFault fault;
    if (!read_model_mesh(options.model, model, fault)) {
        show_model_read_failure(errors, options.model, fault);
        return exit_failure;
    }
    const std::vector<RoundFace> faces = find_round_faces(model);
    if (options.list) {
        const auto storage = std::make_unique<WriteStorage>();
        ByteWriter out = make_fd_writer(standard_output, *storage);
        show_round_faces(out, faces);
        if (!flush_writer(out)) {
            show_command_error(errors, standard_output_name, error_text(out.error));
            return exit_failure;
        }
        return exit_success;
    }
    if (!choose_round_face(options.face, options.model, faces, errors, request)) {
        return exit_failure;
    }
    return -1;
}

} // namespace tubewrap
