#include "app/face_choice.h"

#include "app/messages.h"

namespace tubewrap {

namespace {

// The number (from 1) of the largest cylinder, 0 where there is none.
std::size_t largest_cylinder(const std::vector<RoundFace>& faces) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i].shape == FaceShape::cylinder) {
            return i + 1;
        }
    }
    return 0;
}

} // namespace

bool choose_round_face(unsigned long long number, std::string_view model_name,
                       const std::vector<RoundFace>& faces, ByteWriter& errors,
                       RunRequest& request) {
    if (faces.empty()) {
        show_no_round_face(errors, model_name);
        return false;
    }
    if (number > faces.size()) {
        show_face_beyond(errors, model_name, number, faces.size());
        return false;
    }
    const unsigned long long chosen = number == 0 ? 1 : number;
    const RoundFace& face = faces[static_cast<std::size_t>(chosen - 1)];
    if (face.shape == FaceShape::cone) {
        show_face_is_cone(errors, model_name, static_cast<std::size_t>(chosen), face,
                          largest_cylinder(faces));
        return false;
    }
    request.onto.active = true;
    request.onto.face = face;
    request.onto.face_number = chosen;
    return true;
}

} // namespace tubewrap
