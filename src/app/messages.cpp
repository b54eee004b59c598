#include "app/messages.h"

#include "io/shown_text.h"
#include "platform/os.h"
#include "refine/refinement_plan.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace tubewrap {

void show_count(ByteWriter& out, unsigned long long count) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, count);
    show_text(out, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

namespace {

void show_zip_fault_text(ByteWriter& out, ZipFault fault, int error) {
    switch (fault) {
    case ZipFault::none:
    case ZipFault::not_a_zip:
        show_text(out, "the input is not a ZIP archive, as a 3MF package is");
        return;
    case ZipFault::cut_short:
        show_text(out, "the 3MF package is cut short: its ZIP archive ends before its directory");
        return;
    case ZipFault::damaged_directory:
        show_text(out, "the 3MF package's ZIP directory is damaged");
        return;
    case ZipFault::split_archive:
        show_text(out, "the 3MF package is split over several files");
        return;
    case ZipFault::no_such_entry:
        show_text(out, "the 3MF package lacks a part its directory names");
        return;
    case ZipFault::unsupported_method:
        show_text(out, "the 3MF package's model is compressed by a method other than deflate");
        return;
    case ZipFault::encrypted:
        show_text(out, "the 3MF package's model is encrypted");
        return;
    case ZipFault::crc_mismatch:
        show_text(out, "the 3MF package's model is damaged: its CRC-32 does not match");
        return;
    case ZipFault::damaged_deflate:
        show_text(out, "the 3MF package's model is damaged: its compressed data is not valid");
        return;
    case ZipFault::size_mismatch:
        show_text(out, "the 3MF package's model is damaged: its size is not what its directory "
                       "says");
        return;
    case ZipFault::read_failed:
        show_text(out, "the input file could not be read (");
        show_text(out, error_text(error != 0 ? error : EIO));
        show_text(out, ")");
        return;
    }
}

// "triangle 7 of object 2" where the fault is in one.
void show_model_place(ByteWriter& out, const ModelFault& fault) {
    if (fault.triangle > 0) {
        show_text(out, "triangle ");
        show_count(out, fault.triangle);
        show_text(out, " of ");
    }
    show_text(out, "object ");
    show_count(out, fault.object);
}

// An extension by what it is: "the beam lattice extension", or its
// namespace where the tool does not know it.
void show_extension(ByteWriter& out, std::string_view uri) {
    constexpr std::pair<std::string_view, std::string_view> known[] = {
        {"/3dmanufacturing/beamlattice/balls/", "the beam lattice extension's balls"},
        {"/3dmanufacturing/beamlattice/", "the beam lattice extension"},
        {"/3dmanufacturing/slice/", "the slice extension"},
        {"/3dmanufacturing/securecontent/", "the secure content extension"},
        {"/3dmanufacturing/production/alternatives/", "the production extension's alternatives"},
        {"/3dmanufacturing/booleanoperations/", "the boolean operations extension"},
        {"/3dmanufacturing/displacement/", "the displacement extension"},
        {"/3dmanufacturing/volumetric/", "the volumetric extension"},
        {"/3dmanufacturing/implicit/", "the implicit extension"},
    };
    for (const auto& [path, name] : known) {
        if (uri.find(path) != std::string_view::npos) {
            show_text(out, name);
            return;
        }
    }
    show_text(out, "the 3MF extension \"");
    show_input_text(out, uri);
    show_text(out, "\"");
}

void show_model_fault_text(ByteWriter& out, const ModelFault& fault) {
    switch (fault.kind) {
    case ModelFaultKind::none:
    case ModelFaultKind::read_failed:
        show_text(out, "the model could not be read (");
        show_text(out, error_text(fault.error != 0 ? fault.error : EIO));
        show_text(out, ")");
        return;
    case ModelFaultKind::not_xml:
        show_text(out, "the model is not well-formed XML: ");
        show_input_text(out, fault.detail);
        return;
    case ModelFaultKind::doctype:
        show_text(out, "the model has a document type declaration (<!DOCTYPE>), which 3MF does "
                       "not allow and this tool does not accept");
        return;
    case ModelFaultKind::not_utf8:
        show_text(out, "the model is declared in the encoding \"");
        show_input_text(out, fault.detail);
        show_text(out, "\", but 3MF models are UTF-8");
        return;
    case ModelFaultKind::undeclared_prefix:
        show_text(out, "the element <");
        show_input_text(out, fault.detail);
        show_text(out, "> has a prefix that no namespace declaration binds");
        return;
    case ModelFaultKind::not_a_model:
        show_text(out, "the part is not a 3MF model");
        return;
    case ModelFaultKind::unknown_unit:
        show_text(out, "the unit \"");
        show_input_text(out, fault.detail);
        show_text(out, "\" is not one 3MF names");
        return;
    case ModelFaultKind::unit_differs:
        show_text(out, "the part's unit, ");
        show_input_text(out, fault.detail);
        show_text(out, ", is not the root model's, ");
        show_input_text(out, fault.target);
        return;
    case ModelFaultKind::required_extension:
        if (fault.target.empty()) {
            show_text(out, "the model requires the extension \"");
            show_input_text(out, fault.detail);
            show_text(out, "\", but declares no namespace for that prefix");
            return;
        }
        show_text(out, "the model requires ");
        show_extension(out, fault.target);
        show_text(out, ", which this tool does not read");
        return;
    case ModelFaultKind::missing_element:
        show_text(out, "the model has no <");
        show_input_text(out, fault.detail);
        show_text(out, fault.detail == "build" ? "> element, which names what to make"
                                               : "> element, which holds its objects");
        return;
    case ModelFaultKind::bad_object_type:
        show_text(out, "object ");
        show_count(out, fault.object);
        show_text(out, " has the type \"");
        show_input_text(out, fault.detail);
        show_text(out, "\", which is not one 3MF names (model, solidsupport, support, surface, "
                       "other)");
        return;
    case ModelFaultKind::other_in_build:
        show_text(out, "the build places object ");
        show_count(out, fault.object);
        show_text(out, ", of the type \"other\", which a build may not hold");
        return;
    case ModelFaultKind::bad_number:
        if (fault.detail == "vertex") {
            show_text(out, "a coordinate is not a finite number");
        } else if (fault.detail == "v1" || fault.detail == "v2" || fault.detail == "v3") {
            show_model_place(out, fault);
            show_text(out, ": its vertex index ");
            show_input_text(out, fault.detail);
            show_text(out, " is not a whole number");
        } else {
            show_text(out, "a number of the ");
            show_input_text(out, fault.detail);
            show_text(out, " is not valid");
        }
        return;
    case ModelFaultKind::index_out_of_range:
        show_model_place(out, fault);
        show_text(out, " names vertex ");
        show_input_text(out, fault.detail);
        if (fault.vertices == 0) {
            show_text(out, ", but the object has no vertices");
        } else {
            show_text(out, ", past the object's vertices, 0 to ");
            show_count(out, fault.vertices - 1);
        }
        return;
    case ModelFaultKind::object_twice:
        show_text(out, "the model defines object ");
        show_count(out, fault.object);
        show_text(out, " twice");
        return;
    case ModelFaultKind::unknown_object:
        show_text(out, "the model names object ");
        show_input_text(out, fault.detail);
        show_text(out, ", which is not defined before it");
        return;
    case ModelFaultKind::not_in_part:
        show_text(out, "the model names object ");
        show_input_text(out, fault.detail);
        show_text(out, " of the part ");
        show_input_text(out, fault.target);
        show_text(out, ", which does not define it");
        return;
    case ModelFaultKind::missing_part:
        show_text(out, "the model names the part ");
        show_input_text(out, fault.target);
        show_text(out, ", which the 3MF package does not hold");
        return;
    case ModelFaultKind::path_outside_root:
        show_text(out, "a component names the part ");
        show_input_text(out, fault.target);
        show_text(out, ", but only the root model may name other parts");
        return;
    case ModelFaultKind::too_many_instances:
        show_text(out, "the build places more meshes than this tool takes");
        return;
    case ModelFaultKind::too_deep:
        show_text(out, "the model's components nest too deeply");
        return;
    case ModelFaultKind::no_memory:
        show_text(out, "not enough memory to hold the model's vertices");
        return;
    }
}

void show_package_fault_text(ByteWriter& out, const PackageFault& fault) {
    switch (fault.kind) {
    case PackageFaultKind::none:
    case PackageFaultKind::zip:
        show_zip_fault_text(out, fault.zip, fault.error);
        return;
    case PackageFaultKind::no_model:
        show_text(out, "the ZIP archive holds no 3D model, so it is not a 3MF package");
        return;
    case PackageFaultKind::two_models:
        show_text(out, "the 3MF package's relationships name two 3D models, ");
        show_input_text(out, fault.part);
        show_text(out, " and ");
        show_input_text(out, fault.other);
        show_text(out, ", where a package has one");
        return;
    case PackageFaultKind::relationships_doctype:
        show_text(out, "the 3MF package's relationships have a document type declaration "
                       "(<!DOCTYPE>), which 3MF does not allow and this tool does not accept");
        return;
    case PackageFaultKind::model:
        show_model_fault_text(out, fault.model);
        return;
    case PackageFaultKind::no_mesh:
        show_text(out, "the 3MF package holds no mesh");
        return;
    }
}

// A fault in a package's model part is placed by the part's name and,
// where the parser knows it, the line: "3D/3dmodel.model:12: ".
void show_model_part_place(ByteWriter& out, const InputFault& fault) {
    if (!fault.of_package || fault.package.kind != PackageFaultKind::model) {
        return;
    }
    show_input_text(out, fault.package.part);
    if (fault.package.model.line > 0) {
        show_text(out, ":");
        show_count(out, static_cast<unsigned long long>(fault.package.model.line));
    }
    show_text(out, ": ");
}

} // namespace

void show_fault_text(ByteWriter& out, const InputFault& fault) {
    if (fault.of_package) {
        show_package_fault_text(out, fault.package);
        return;
    }
    switch (fault.kind) {
    case FaultKind::input_ends:
        show_text(out, "the input ends before the end marker \"endsolid\"");
        return;
    case FaultKind::read_failed:
        show_text(out, "the input file could not be read (");
        show_text(out, error_text(fault.error));
        show_text(out, ")");
        return;
    case FaultKind::not_a_number:
        show_text(out, "expected a number, found \"");
        show_input_text(out, token_text(fault.found));
        show_text(out, "\"");
        return;
    case FaultKind::number_out_of_range:
        show_text(out, "a number is beyond single precision range");
        return;
    case FaultKind::bend_out_of_range:
        show_text(out, "the vertex bends to a point beyond single precision range");
        return;
    case FaultKind::normal_not_finite:
        show_text(out, "the normal is not a finite number");
        return;
    case FaultKind::coordinate_not_finite:
        show_text(out, "a coordinate is not a finite number");
        return;
    case FaultKind::facets_missing:
        show_text(out, "the binary STL holds ");
        show_count(out, fault.held);
        show_text(out, " of its ");
        show_count(out, fault.declared);
        show_text(out, " facets");
        return;
    case FaultKind::bytes_after_facets:
        show_text(out, "the binary STL goes on after its ");
        show_count(out, fault.declared);
        show_text(out, " facets");
        return;
    case FaultKind::millimetres_out_of_range:
        show_text(out, "a point, scaled to millimetres, is beyond single precision range");
        return;
    case FaultKind::obj_input:
        show_text(out, "the input is an OBJ file; this tool reads STL and 3MF, so export the "
                       "part as one of those");
        return;
    case FaultKind::bare_model_input:
        show_text(out, "the input is a 3MF model not packed in a 3MF package; export the part as "
                       "a .3mf package (or STL), which holds the model with its relationship");
        return;
    case FaultKind::not_stl:
        show_text(out, "the input is neither text nor long enough for a binary STL");
        return;
    }
}

namespace {

// The fault after the input's name: its place and what is wrong.
void show_placed_fault(ByteWriter& out, bool dialogue, const InputFault& fault) {
    switch (fault.place) {
    case FaultPlace::line:
        show_text(out, dialogue ? " at line " : ":");
        show_count(out, static_cast<unsigned long long>(fault.where));
        break;
    case FaultPlace::facet:
        show_text(out, dialogue ? " at facet " : ": facet ");
        show_count(out, static_cast<unsigned long long>(fault.where));
        break;
    case FaultPlace::file:
        break;
    }
    show_text(out, ": ");
    show_model_part_place(out, fault);
    show_fault_text(out, fault);
    show_text(out, "\n");
}

} // namespace

void show_input_fault(ByteWriter& out, FaultVoice voice, std::string_view name,
                      const InputFault& fault) {
    // The dialogue: "Input error at line 12: "; the command: "tubewrap:
    // part.stl:12: ". The words around the place are all that differ.
    const bool dialogue = voice == FaultVoice::dialogue;
    if (dialogue) {
        start_line(out);
        show_text(out, "Input error");
    } else {
        show_text(out, "tubewrap: ");
        show_input_text(out, name);
    }
    show_placed_fault(out, dialogue, fault);
}

void show_model_read_failure(ByteWriter& errors, std::string_view name,
                             const ModelReadFault& fault) {
    show_text(errors, "tubewrap: the model ");
    show_input_text(errors, name);
    if (fault.failure == ModelReadFailure::file_error) {
        show_text(errors, ": ");
        show_text(errors, error_text(fault.error));
        show_text(errors, "\n");
        return;
    }
    show_placed_fault(errors, false, fault.fault);
}

namespace {

// A figure of a face as single precision shows it, shortest: the finder's
// doubles carry rounding no model holds. A part below `noise` of the
// whole is rounding too, and shown as 0.
void show_face_figure(ByteWriter& out, double value, double noise = 0) {
    if (std::fabs(value) <= noise) {
        value = 0;
    }
    show_real(out, static_cast<float>(value) + 0.0f);
}

void show_vector(ByteWriter& out, const Vector3& v, double noise) {
    show_face_figure(out, v.x, noise);
    show_text(out, " ");
    show_face_figure(out, v.y, noise);
    show_text(out, " ");
    show_face_figure(out, v.z, noise);
}

} // namespace

void show_round_faces(ByteWriter& out, const std::vector<RoundFace>& faces) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const RoundFace& face = faces[i];
        show_count(out, i + 1);
        if (face.shape == FaceShape::cone) {
            show_text(out, ": cone, half-angle ");
            show_face_figure(out, face.cone_half_angle);
            show_text(out, ", radius ");
            show_face_figure(out, face.radius);
            show_text(out, " at its middle");
        } else {
            show_text(out,
                      face.side == FaceSide::outside ? ": outside, radius " : ": inside, radius ");
            show_face_figure(out, face.radius);
        }
        show_text(out, ", axis through ");
        show_vector(out, face.middle, 1e-6 * face.radius);
        show_text(out, " along ");
        show_vector(out, face.direction, 1e-7);
        show_text(out, ", length ");
        show_face_figure(out, face.length);
        if (covers_full_turn(face)) {
            show_text(out, ", full turn\n");
            continue;
        }
        show_text(out, ", arc of ");
        show_face_figure(out, face.angle_to - face.angle_from);
        show_text(out, " degrees from ");
        show_face_figure(out, face.angle_from);
        show_text(out, "\n");
    }
}

void show_no_round_face(ByteWriter& errors, std::string_view name) {
    show_command_error(errors, name, "no round face: the faces found are listed with --faces");
}

void show_face_beyond(ByteWriter& errors, std::string_view name, unsigned long long asked,
                      std::size_t faces) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    show_text(errors, ": there is no face ");
    show_count(errors, asked);
    show_text(errors, ": the model has ");
    show_count(errors, faces);
    show_text(errors, faces == 1 ? " round face" : " round faces");
    show_text(errors, ", listed with --faces\n");
}

void show_file_reason(ByteWriter& console, std::string_view path, int error) {
    show_text(console, path);
    show_text(console, ": ");
    show_text(console, error_text(error));
    show_text(console, "\n");
}

void show_output_error(ByteWriter& console, std::string_view path, int error) {
    start_line(console);
    show_text(console, "Output error: could not write \"");
    show_text(console, path);
    show_text(console, "\": ");
    show_text(console, error_text(error));
    show_text(console, "\n");
}

void show_command_error(ByteWriter& errors, std::string_view name, std::string_view reason) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    show_text(errors, ": ");
    show_text(errors, reason);
    show_text(errors, "\n");
}

void prepare_view_fault_text(std::string_view name) {
    static std::string text; // read by the fault handler at any moment after
    std::string composed;
    ByteWriter out = make_capture_writer(composed, 256);
    show_command_error(out, name, "the file was cut short while it was read");
    flush_writer(out);
    text = std::move(composed);
    set_view_fault_text(text.c_str());
}

void show_real(ByteWriter& out, double value) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    show_text(out, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

void show_real(ByteWriter& out, float value) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    show_text(out, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

namespace {

// The ways out after a refusal: the first after "; ", each other after
// ", or ".
struct WaysOut {
    ByteWriter& out;
    bool any = false;
};

void start_way(WaysOut& ways) {
    show_text(ways.out, ways.any ? ", or " : "; ");
    ways.any = true;
}

// The option that gives the tube's size as the request does.
std::string_view size_option(const TubeRequest& tube) {
    switch (tube.size) {
    case TubeSize::diameter:
        return "-d ";
    case TubeSize::angle:
        return "--angle ";
    case TubeSize::radius:
    case TubeSize::fit:
        break;
    }
    return "-r ";
}

// "-r 6.37 fits", in the size's own option.
void show_size_way(WaysOut& ways, const TubeRequest& tube, const RunAdvice& advice) {
    if (advice.size != 0.0f) {
        start_way(ways);
        show_text(ways.out, size_option(tube));
        show_real(ways.out, advice.size);
        show_text(ways.out, " fits");
    }
}

void show_facet_limit_way(WaysOut& ways, const RunAdvice& advice) {
    if (advice.max_facets > 0) {
        start_way(ways);
        show_text(ways.out, "--max-facets ");
        show_count(ways.out, advice.max_facets);
        show_text(ways.out, " fits");
    }
}

// "tubewrap: name: refining to within T".
void show_refining(ByteWriter& errors, std::string_view name, float tolerance) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    show_text(errors, ": refining to within ");
    show_real(errors, tolerance);
}

// A rough figure: "8.7", "30", "120".
void show_about(ByteWriter& out, double value) {
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value,
                                       std::chars_format::fixed, value < 9.95 ? 1 : 0);
    show_text(out, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

// A count of facets, roughly once in the millions: "3.7 million", "8192".
void show_facets_about(ByteWriter& out, unsigned long long facets) {
    if (facets >= 1'000'000) {
        show_about(out, static_cast<double>(facets) / 1e6);
        show_text(out, " million");
    } else {
        show_count(out, facets);
    }
}

bool fits(float tolerance) {
    return tolerance > 0.0f && std::isfinite(tolerance);
}

// "; -t T fits", or where no tolerance does (a facet that reaches the
// tube's axis, too many facets to begin with), "; -t 0 bends each facet
// whole".
void show_fitting_tolerance(ByteWriter& errors, float fitting) {
    if (fits(fitting)) {
        show_text(errors, "; -t ");
        show_real(errors, fitting);
        show_text(errors, " fits");
    } else {
        show_text(errors, "; -t 0 bends each facet whole");
    }
}

} // namespace

void show_refinement_refused(ByteWriter& errors, std::string_view name, float tolerance,
                             const RunOutcome& outcome, const TubeRequest& tube) {
    const RefinementRefusal& refusal = outcome.refusal;
    const RunAdvice& advice = outcome.advice;
    show_refining(errors, name, tolerance);
    switch (refusal.reason) {
    case RefusalReason::too_many_facets:
        show_text(errors, " would write up to ");
        show_count(errors, refusal.most_facets);
        show_text(errors, " facets, more than the limit of ");
        show_count(errors, refusal.limit);
        if (refusal.fewest_facets > refusal.limit) {
            show_text(errors, ", as would any tolerance (the fewest allowed: ");
            show_count(errors, refusal.fewest_facets);
            show_text(errors, ")");
        }
        break;
    case RefusalReason::cuts_too_fine:
        show_text(errors, " needs cuts finer than single precision holds");
        break;
    case RefusalReason::coordinates_too_fine:
        show_text(errors, " is finer than single precision holds the part's points");
        break;
    case RefusalReason::tube_too_large:
        show_text(errors, " needs a smaller tube than double precision bends that closely");
        break;
    }
    WaysOut ways{errors};
    show_size_way(ways, tube, advice);
    if (advice.tolerance > 0.0f) {
        start_way(ways);
        show_text(errors, "-t ");
        show_real(errors, advice.tolerance);
        show_text(errors, " fits");
    }
    show_facet_limit_way(ways, advice);
    // Where no tolerance is offered (none fits, or a facet reaches the
    // axis, where no finite one can).
    if (advice.tolerance <= 0.0f && advice.size == 0.0f && advice.whole_facets) {
        start_way(ways);
        show_text(errors, "-t 0 bends each facet whole");
    }
    show_text(errors, "\n");
}

void show_large_output(ByteWriter& errors, std::string_view name, float tolerance, double bytes,
                       unsigned long long facets) {
    show_refining(errors, name, tolerance);
    show_text(errors, " writes about ");
    show_about(errors, bytes / 1e9);
    show_text(errors, " GB (");
    show_facets_about(errors, facets);
    show_text(errors, " facets); a larger -t writes fewer\n");
}

void show_page_memory_refused(ByteWriter& errors, std::string_view name, float tolerance,
                              unsigned long long expected_facets, unsigned long long most_facets,
                              float fitting) {
    show_refining(errors, name, tolerance);
    show_text(errors, " would write about ");
    show_facets_about(errors, expected_facets);
    show_text(errors, " facets, more than the page's memory holds (");
    show_facets_about(errors, most_facets);
    show_text(errors, ")");
    show_fitting_tolerance(errors, fitting);
    show_text(errors, "\n");
}

void show_page_memory_short(ByteWriter& errors, std::string_view name, float tolerance,
                            unsigned long long facets_written, float fitting,
                            unsigned long long fitting_limit) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    if (!fits(fitting)) {
        show_text(errors, ": the browser's memory ran short for this part in the page; the "
                          "command line bends it in constant memory\n");
        return;
    }
    show_text(errors, ": the browser's memory ran short after ");
    show_facets_about(errors, facets_written);
    show_text(errors, " facets, refining to within ");
    show_real(errors, tolerance);
    show_fitting_tolerance(errors, fitting);
    show_text(errors, ", or a facet limit of ");
    show_count(errors, fitting_limit);
    show_text(errors, " refuses such bends before they start\n");
}

void show_ring_refused(ByteWriter& errors, std::string_view name, const WeldFault& fault) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    switch (fault.kind) {
    case WeldFaultKind::ends_differ:
        show_text(errors, ": the ends differ at y ");
        show_real(errors, fault.y);
        show_text(errors, ", z ");
        show_real(errors, fault.z);
        if (fault.other_known) { // both values, where the ends are near yet apart
            show_text(errors, " (the other end's nearest point is at y ");
            show_real(errors, fault.other_y);
            show_text(errors, ", z ");
            show_real(errors, fault.other_z);
            show_text(errors, ")");
        }
        break;
    case WeldFaultKind::ends_without_area:
        show_text(errors, ": its ends are edges, with no face in the planes of its two ends");
        break;
    case WeldFaultKind::none:
    case WeldFaultKind::no_flat_ends:
        show_text(errors, ": no facets lie flat in the planes of its two ends");
        break;
    }
    show_text(errors, ": the part cannot close into a ring\n");
}

namespace {

// A figure for a sentence, to three digits: "31.4", "40", "0.000123".
void show_figure(ByteWriter& out, double value) {
    char digits[32];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 3);
    show_text(out, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

// The words around a width: ": the part is " and " wide, more than once
// around".
struct WidthWords {
    std::string_view before, after;
};

// "<before>40<after> a tube of radius 5 (31.4)": a width against a length
// of the tube's.
void show_width_on_tube(ByteWriter& errors, WidthWords words, double width, float radius,
                        double length) {
    show_text(errors, words.before);
    show_figure(errors, width);
    show_text(errors, words.after);
    show_text(errors, " a tube of radius ");
    show_real(errors, std::fabs(radius));
    show_text(errors, " (");
    show_figure(errors, length);
    show_text(errors, ")");
}

} // namespace

void show_face_is_cone(ByteWriter& errors, std::string_view name, std::size_t number,
                       const RoundFace& face, std::size_t cylinder) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    show_text(errors, ": the face is a cone: face ");
    show_count(errors, number);
    show_text(errors, ", half-angle ");
    show_figure(errors, face.cone_half_angle);
    show_text(errors, " degrees; cones are not bent onto yet");
    if (cylinder > 0) {
        show_text(errors, "; --face ");
        show_count(errors, cylinder);
        show_text(errors, " is the largest cylinder");
    }
    show_text(errors, "\n");
}

void show_fold_refused(ByteWriter& errors, std::string_view name, const RunOutcome& outcome,
                       const TubeRequest& tube) {
    const FoldCheck& fold = outcome.fold;
    const RunAdvice& advice = outcome.advice;
    const float radius = outcome.radius;
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    const bool inside = radius < 0.0f;
    switch (fold.kind) {
    case FoldKind::overlaps_itself:
        show_width_on_tube(errors, {": the part is ", " wide, more than once around"}, fold.width,
                           radius, fold.circumference);
        show_text(errors, ": it would overlap itself");
        break;
    case FoldKind::collapses:
        show_text(errors, ": the part lies on the tube's axis (radius ");
        show_real(errors, std::fabs(radius));
        show_text(errors, ") along its width: it would collapse there");
        break;
    case FoldKind::turns_over:
        show_width_on_tube(errors, {": a facet is ", " wide, half a turn or more of"}, fold.widest,
                           radius, fold.circumference / 2.0);
        show_text(errors, ": bent whole, it would cut across the axis");
        break;
    case FoldKind::none:
    case FoldKind::reaches_axis:
        show_text(errors, ": the part reaches ");
        show_figure(errors, fold.depth);
        show_text(errors, inside ? " above" : " below");
        show_text(errors, " the surface, past the tube's axis (radius ");
        show_real(errors, std::fabs(radius));
        show_text(errors, "): it would turn inside out");
        break;
    }
    WaysOut ways{errors};
    if (fold.kind == FoldKind::turns_over && advice.tolerance > 0.0f) {
        start_way(ways);
        show_text(errors, "-t ");
        show_real(errors, advice.tolerance);
        if (advice.max_facets > 0) {
            show_text(errors, " with --max-facets ");
            show_count(errors, advice.max_facets);
        }
        show_text(errors, " cuts it into pieces");
    }
    show_size_way(ways, tube, advice);
    if (fold.kind == FoldKind::overlaps_itself) {
        start_way(ways);
        show_text(errors, "--fit closes it into a ring");
    } else if (fold.kind != FoldKind::turns_over) {
        if (closes_ring(tube)) { // a ring's size is its width's
            show_text(errors, "; the part is too thick for a ring of its width");
            ways.any = true;
        }
        if (fold.off_surface) {
            start_way(ways);
            show_text(errors, "--on-surface sets it on the surface");
        }
    }
    show_text(errors, "\n");
}

void show_off_surface(ByteWriter& errors, std::string_view name, const FoldCheck& fold) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    show_text(errors, ": warning: the part's lowest point is at z ");
    show_real(errors, static_cast<float>(fold.lowest));
    show_text(errors, ", not on the tube's surface (z 0); --on-surface sets it there\n");
}

void show_scratch_failed(ByteWriter& errors, bool for_input, std::string_view name, int error) {
    const TemporaryFolder folder = temporary_folder();
    show_text(errors, "tubewrap: the scratch folder ");
    if (folder.path[0] != '\0') {
        show_input_text(errors, folder.path);
        show_text(errors, " ");
    }
    switch (folder.source) {
    case TemporaryFolderSource::tmpdir:
        show_text(errors, "(from TMPDIR)");
        break;
    case TemporaryFolderSource::default_folder:
        show_text(errors, "(TMPDIR is not set)");
        break;
    case TemporaryFolderSource::get_temp_path:
        show_text(errors, "(from GetTempPath)");
        break;
    }
    show_text(errors, for_input ? " cannot hold a copy of " : " cannot hold the binary mesh for ");
    show_input_text(errors, name);
    show_text(errors,
              for_input ? ", which this run reads twice: " : " until its facet count is known: ");
    show_text(errors, error_text(error));
    show_text(errors, "\n");
}

void show_output_is_folder(ByteWriter& errors, std::string_view name) {
    show_command_error(errors, name, "names a folder; give a file name");
}

void show_output_folder_locked(ByteWriter& errors, std::string_view name, int error,
                               bool writable_in_place) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    show_text(errors, ": ");
    show_text(errors, error_text(error));
    show_text(errors, ": its folder must be writable, since the new part is written there first "
                      "and then moved into place");
    if (writable_in_place) {
        show_text(errors, "; 'tubewrap ... INPUT - > ");
        show_input_text(errors, name);
        show_text(errors, "' writes into the file itself, though a failed run then leaves it "
                          "incomplete");
    }
    show_text(errors, "\n");
}

namespace {

// "inches", as a summary says what a part was in.
std::string_view unit_plural(ModelUnit unit) {
    switch (unit) {
    case ModelUnit::micron:
        return "microns";
    case ModelUnit::millimeter:
        break;
    case ModelUnit::centimeter:
        return "centimetres";
    case ModelUnit::inch:
        return "inches";
    case ModelUnit::foot:
        return "feet";
    case ModelUnit::meter:
        return "metres";
    }
    return "millimetres";
}

// Shortest digits that read back as the value: "30", "25.5".
std::string_view float_text(float value, char (&digits)[32]) {
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    return {digits, static_cast<std::size_t>(written.ptr - digits)};
}

// The size as asked: "radius 30", "diameter 60", "radius 30 inside",
// or where the part sized the tube, the radius and how: "radius 9.549296
// (fit: 60 mm once around)", "radius 12.732395 (angle: 40 mm over 180
// degrees)".
void show_size(ByteWriter& errors, const TubeRequest& tube, const RunOutcome& outcome) {
    char digits[32];
    const bool fit = closes_ring(tube);
    const bool sized_by_part = fit || tube.size == TubeSize::angle;
    show_text(errors, tube.size == TubeSize::diameter ? "diameter " : "radius ");
    show_text(errors, float_text(sized_by_part ? std::fabs(outcome.radius) : tube.value, digits));
    if (tube.inside) {
        show_text(errors, " inside");
    }
    if (fit || tube.size == TubeSize::angle) {
        show_text(errors, fit ? " (fit: " : " (angle: ");
        show_text(errors, float_text(static_cast<float>(outcome.width), digits));
        show_text(errors, fit ? " mm once around)" : " mm over ");
        if (!fit) {
            show_text(errors, float_text(tube.value, digits));
            show_text(errors, " degrees)");
        }
    }
}

// A length or an angle of a placement, to six digits, so that a part
// just too large reads so: "90.0417", "251.327".
void show_placement_figure(ByteWriter& errors, double value) {
    char digits[32];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    show_text(errors, {digits, static_cast<std::size_t>(written.ptr - digits)});
}

// The range of --along or --at that fits, each end moved inward to the
// thousandth, so that either, typed back, still fits (and 0 added, so
// that none shows as -0).
void show_fitting_range(ByteWriter& errors, std::string_view option,
                        const PlacementRefusal& refusal) {
    show_text(errors, "; ");
    show_text(errors, option);
    show_text(errors, " from ");
    show_real(errors, std::ceil(refusal.low * 1000.0) / 1000.0 + 0.0);
    show_text(errors, " to ");
    show_real(errors, std::floor(refusal.high * 1000.0) / 1000.0 + 0.0);
    show_text(errors, " fits\n");
}

// What a placement refusal compares: ": the part is 12 long, the face 20".
void show_placement_comparison(ByteWriter& errors, std::string_view part_words,
                               std::string_view face_words, const PlacementRefusal& refusal) {
    show_text(errors, part_words);
    show_placement_figure(errors, refusal.part);
    show_text(errors, face_words);
    show_placement_figure(errors, refusal.face);
}

// Then ": --along cannot place it" where no place fits, or where the one
// asked does not, ": --along 4.1 puts it past an end of the face; --along
// from -4 to 4 fits".
void show_placement_way(ByteWriter& errors, std::string_view option, std::string_view off,
                        bool fits_elsewhere, const PlacementRefusal& refusal) {
    show_text(errors, ": ");
    show_text(errors, option);
    if (!fits_elsewhere) {
        show_text(errors, " cannot place it\n");
        return;
    }
    show_text(errors, " ");
    show_placement_figure(errors, refusal.asked);
    show_text(errors, off);
    show_fitting_range(errors, option, refusal);
}

// Why the part cannot go where asked on the model's face, and what fits:
// "tubewrap: part.stl: the part is 60 long, the face 45: --along cannot
// place it".
void show_placement_refused(ByteWriter& errors, std::string_view name,
                            const PlacementRefusal& refusal) {
    show_text(errors, "tubewrap: ");
    show_input_text(errors, name);
    switch (refusal.fault) {
    case PlacementFault::none:
    case PlacementFault::longer_than_face:
    case PlacementFault::past_face_end:
        show_placement_comparison(errors, ": the part is ", " long, the face ", refusal);
        show_placement_way(errors, "--along", " puts it past an end of the face",
                           refusal.fault == PlacementFault::past_face_end, refusal);
        return;
    case PlacementFault::wider_than_arc:
    case PlacementFault::off_arc:
        show_placement_comparison(errors, ": the part covers ",
                                  " degrees at the face's radius, the face's arc ", refusal);
        show_placement_way(errors, "--at", " puts it off the arc",
                           refusal.fault == PlacementFault::off_arc, refusal);
        return;
    case PlacementFault::wider_than_turn:
        show_placement_comparison(errors, ": the part is ",
                                  " wide, more than once around the face (", refusal);
        show_text(errors, "): it would overlap itself\n");
        return;
    }
}

// Where the part went on a model's face: "onto face 1, outside, radius
// 40, at 90 degrees".
void show_onto_place(ByteWriter& errors, const RunOutcome& outcome) {
    char digits[32];
    show_text(errors, "onto face ");
    show_count(errors, outcome.placed_face);
    show_text(errors, outcome.placed_side == FaceSide::outside ? ", outside, radius "
                                                               : ", inside, radius ");
    show_text(errors, float_text(std::fabs(outcome.radius), digits));
    show_text(errors, ", at ");
    show_placement_figure(errors, outcome.placed_at);
    show_text(errors, " degrees");
}

} // namespace

void show_run_summary(ByteWriter& errors, const RunOutcome& outcome, const TubeRequest& tube,
                      double seconds) {
    char digits[32];
    show_text(errors, "tubewrap: ");
    show_count(errors, outcome.facets_read);
    show_text(errors, outcome.facets_read == 1 ? " facet " : " facets ");
    if (outcome.solids > 1) {
        show_text(errors, "in ");
        show_count(errors, outcome.solids);
        show_text(errors, outcome.input_form == InputForm::three_mf ? " objects " : " solids ");
    }
    // STL in either form goes without saying; 3MF is named, and so is a
    // unit other than the millimetres every output is in.
    const bool scaled = outcome.input_unit != ModelUnit::millimeter;
    show_text(errors, outcome.input_form == InputForm::three_mf ? "read from 3MF" : "read");
    if (scaled) {
        show_text(errors, " in ");
        show_text(errors, unit_plural(outcome.input_unit));
    }
    show_text(errors, ", ");
    show_count(errors, outcome.facets_written);
    show_text(errors, outcome.output_form == OutputForm::three_mf ? " written as 3MF" : " written");
    if (outcome.model_facets_written > 0) { // the package holds the model too
        show_text(errors, " in one object with the model's ");
        show_count(errors, outcome.model_facets_written);
        show_text(errors, outcome.model_facets_written == 1 ? " facet" : " facets");
        show_text(errors, outcome.part_cuts_model ? ", to be cut from it" : "");
    }
    show_text(errors, scaled ? " in millimetres, " : ", ");
    if (outcome.placed) {
        show_onto_place(errors, outcome);
    } else {
        show_size(errors, tube, outcome);
    }
    if (outcome.refined && outcome.facets_written > 0) { // none written, none to stray
        show_text(errors, ", within ");
        show_real(errors, rounded_up(outcome.deviation, 3));
        show_text(errors, " of the exact bend");
    }
    const auto written =
        std::to_chars(digits, digits + sizeof digits, seconds, std::chars_format::fixed, 2);
    show_text(errors, ", ");
    show_text(errors, {digits, static_cast<std::size_t>(written.ptr - digits)});
    show_text(errors, " s\n");
}

void show_run_failure(ByteWriter& errors, const RunOutcome& outcome, const RunRequest& request) {
    switch (outcome.failure) {
    case RunFailure::none:
        break;
    case RunFailure::no_memory:
        show_text(errors, "tubewrap: not enough memory to run\n");
        break;
    case RunFailure::input_fault:
        show_input_fault(errors, FaultVoice::command, outcome.name, outcome.fault);
        break;
    case RunFailure::file_error:
        show_command_error(errors, outcome.name, error_text(outcome.error));
        break;
    case RunFailure::refinement_refused:
        show_refinement_refused(errors, outcome.name, request.tolerance, outcome, request.tube);
        break;
    case RunFailure::ring_refused:
        show_ring_refused(errors, outcome.name, outcome.weld);
        break;
    case RunFailure::no_width:
        show_command_error(errors, outcome.name,
                           "the part has no width along the bend to size the tube by");
        break;
    case RunFailure::radius_out_of_range:
        show_command_error(errors, outcome.name,
                           "the tube's radius for this size is beyond single precision range");
        break;
    case RunFailure::bend_folds:
        show_fold_refused(errors, outcome.name, outcome, request.tube);
        break;
    case RunFailure::too_many_for_binary:
        show_command_error(errors, outcome.name,
                           "more facets than binary STL can count; --ascii can hold them");
        break;
    case RunFailure::input_scratch_failed:
    case RunFailure::output_scratch_failed:
        show_scratch_failed(errors, outcome.failure == RunFailure::input_scratch_failed,
                            outcome.name, outcome.error);
        break;
    case RunFailure::output_is_folder:
        show_output_is_folder(errors, outcome.name);
        break;
    case RunFailure::output_folder_locked:
        show_output_folder_locked(errors, outcome.name, outcome.error, outcome.writable_in_place);
        break;
    case RunFailure::package_not_read:
        show_command_error(errors, outcome.name, package_not_read_reason);
        break;
    case RunFailure::pass_declined: // the front end that stopped the run says why
        break;
    case RunFailure::placement_refused:
        show_placement_refused(errors, outcome.name, outcome.placement);
        break;
    }
}

void show_dialogue_failure(ByteWriter& console, const RunOutcome& outcome) {
    switch (outcome.failure) {
    case RunFailure::none:
        return;
    case RunFailure::input_fault:
        show_input_fault(console, FaultVoice::dialogue, outcome.name, outcome.fault);
        return;
    case RunFailure::package_not_read:
        start_line(console);
        show_text(console, "Input error: ");
        show_text(console, package_not_read_reason);
        show_text(console, "\n");
        return;
    case RunFailure::file_error: // writing the output, the one file the run opens here
        show_output_error(console, outcome.name, outcome.error);
        return;
    default: // no memory: nothing else stops a run of the dialogue's rules
        start_line(console);
        show_text(console, "Memory error: not enough memory to run\n");
        return;
    }
}

} // namespace tubewrap
