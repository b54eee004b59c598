// Every text the tool shows besides the banner: the dialogue's lines and
// the command's messages, with the words for each input fault.
#pragma once

#include "io/byte_writer.h"
#include "model/model_reading.h"
#include "model/round_face.h"
#include "ring/ring_weld.h"
#include "run/run.h"
#include "source/input_fault.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace tubewrap {

// The dialogue.
inline constexpr std::string_view prompt_text = "Enter Tube Radius:\n";
inline constexpr std::string_view output_opened_text = "Output File oK!\n";
inline constexpr std::string_view output_not_opened_text = "Output File not found\n";
inline constexpr std::string_view input_opened_text = "File detected and open!\n";
inline constexpr std::string_view input_not_opened_text = "File not found\n";
inline constexpr std::string_view finish_text = "FINISH!\n";
inline constexpr std::string_view radius_out_of_range_text =
    "Radius error: the tube radius is beyond single precision range\n";
inline constexpr std::string_view radius_zero_text =
    "Radius error: a tube radius of 0 cannot bend the part\n";
inline constexpr std::string_view no_run_memory_text =
    "Memory error: not enough memory to run\nFINISH!\n";

// What went wrong, without where: "expected a number, found ..." and so on.
void show_fault_text(ByteWriter& out, const InputFault& fault);

// Which front end says a fault, and so in which form.
enum class FaultVoice {
    dialogue, // "Input error at line 12: ...", "... at facet 3: ...", "Input error: ..."
    command,  // "tubewrap: part.stl:89: ...", "tubewrap: part.stl: facet 12: ...", "tubewrap:
              // part.stl: ..."
};

// The fault on a line of its own; the command's form names the input.
void show_input_fault(ByteWriter& out, FaultVoice voice, std::string_view name,
                      const InputFault& fault);

// A model (--onto) that cannot be read, named as the model: "tubewrap: the
// model mug.stl: No such file or directory", "tubewrap: the model
// mug.stl:89: expected a number, found ...".
void show_model_read_failure(ByteWriter& errors, std::string_view name,
                             const ModelReadFault& fault);

// The round faces, one line each, numbered from 1: "1: outside, radius
// 40, axis through 0 0 45 along 0 0 1, length 90, full turn"; a cone's
// "3: cone, half-angle 30, radius 12.5 at its middle, ...", an arc's
// "..., arc of 120 degrees from 30".
void show_round_faces(ByteWriter& out, const std::vector<RoundFace>& faces);

// "tubewrap: box.stl: no round face: the faces found are listed with --faces".
void show_no_round_face(ByteWriter& errors, std::string_view name);

// "tubewrap: mug.stl: there is no face 3: the model has 2 round faces,
// listed with --faces".
void show_face_beyond(ByteWriter& errors, std::string_view name, unsigned long long asked,
                      std::size_t faces);

// "tubewrap: bottle.stl: the face is a cone: face 2, half-angle 30; cones
// are not bent onto yet; --face 1 is the largest cylinder". `cylinder` is
// that cylinder's number, 0 where there is none.
void show_face_is_cone(ByteWriter& errors, std::string_view name, std::size_t number,
                       const RoundFace& face, std::size_t cylinder);

// "path: reason" after a file's message.
void show_file_reason(ByteWriter& console, std::string_view path, int error);

// "Output error: could not write "path": reason", on a line of its own.
void show_output_error(ByteWriter& console, std::string_view path, int error);

// "tubewrap: name: reason".
void show_command_error(ByteWriter& errors, std::string_view name, std::string_view reason);

// Makes "tubewrap: name: the file was cut short while it was read" what
// the process says if the input file, read through views, is cut short by
// another program while it is read; nothing is written then.
void prepare_view_fault_text(std::string_view name);

// The name the command's messages give standard input and output.
inline constexpr std::string_view standard_input_name = "(standard input)";
inline constexpr std::string_view standard_output_name = "(standard output)";

inline constexpr std::string_view command_usage_text =
    "Usage: tubewrap (-r RADIUS | -d DIAMETER | --angle DEGREES | --fit) [--inside]\n"
    "                [--axis x|y] [--center] [--on-surface] [-t TOLERANCE]\n"
    "                [--max-facets N] [--ascii | --binary | --3mf] [--keep-normals] [-q]\n"
    "                INPUT OUTPUT\n"
    "       tubewrap --onto MODEL [--face N] [--at DEGREES] [--along MM] [--overlap MM]\n"
    "                [--engrave] [--with-model] [-t TOLERANCE] [--max-facets N]\n"
    "                [--ascii | --binary | --3mf] [--keep-normals] [-q] INPUT OUTPUT\n"
    "       tubewrap --onto MODEL --faces\n"
    "       tubewrap --help | --version\n";

// Why a refinement is refused, and the advice: "tubewrap: name: refining
// to within T would write up to N facets, more than the limit of M; -t T2
// fits, or --max-facets N fits". `tolerance` and `tube` as asked.
void show_refinement_refused(ByteWriter& errors, std::string_view name, float tolerance,
                             const RunOutcome& outcome, const TubeRequest& tube);

// Before a refinement that writes a great deal: "tubewrap: part.stl:
// refining to within 0.001 writes about 1.1 GB (3.7 million facets); a
// larger -t writes fewer".
void show_large_output(ByteWriter& errors, std::string_view name, float tolerance, double bytes,
                       unsigned long long facets);

// The page's: a refinement expected to write more than the page's memory
// holds, refused before it starts: "tubewrap: strip.stl: refining to
// within 3e-05 would write about 38 million facets, more than the page's
// memory holds (20 million); -t 0.00011 fits" (where no tolerance fits,
// "-t 0 bends each facet whole").
void show_page_memory_refused(ByteWriter& errors, std::string_view name, float tolerance,
                              unsigned long long expected_facets, unsigned long long most_facets,
                              float fitting);

// The page's: the browser's memory ran short during a refined pass:
// "tubewrap: strip.stl: the browser's memory ran short after 1.3 million
// facets, refining to within 0.0001; -t 0.00041 fits, or a facet limit of
// 650000 refuses such bends before they start"; with no tolerance that
// fits (`fitting` not above 0), "...: the browser's memory ran short for
// this part in the page; the command line bends it in constant memory".
void show_page_memory_short(ByteWriter& errors, std::string_view name, float tolerance,
                            unsigned long long facets_written, float fitting,
                            unsigned long long fitting_limit);

// Why the ends cannot be joined: "tubewrap: grip.stl: the ends differ at
// y 12.5, z 1.2: the part cannot close into a ring".
void show_ring_refused(ByteWriter& errors, std::string_view name, const WeldFault& fault);

// Why a bend is refused: "tubewrap: box.stl: the part is 40 wide, more
// than once around a tube of radius 5 (31.4): it would overlap itself; -r
// 6.37 fits, or --fit closes it into a ring", and the like for a part
// that reaches the tube's axis or a facet bent whole across it; the size
// advised in the option of `tube`, as asked.
void show_fold_refused(ByteWriter& errors, std::string_view name, const RunOutcome& outcome,
                       const TubeRequest& tube);

// "tubewrap: box.stl: warning: the part's lowest point is at z 5, not on
// the tube's surface (z 0); --on-surface sets it there".
void show_off_surface(ByteWriter& errors, std::string_view name, const FoldCheck& fold);
// The scratch file's failure: "tubewrap: the scratch folder /tmp (from
// TMPDIR) cannot hold a copy of part.pipe, which this run reads twice:
// No space left on device", or for the output "... cannot hold the binary
// mesh for (standard output) until its facet count is known: ...".
void show_scratch_failed(ByteWriter& errors, bool for_input, std::string_view name, int error);

// "tubewrap: out/: names a folder; give a file name".
void show_output_is_folder(ByteWriter& errors, std::string_view name);

// "tubewrap: out.stl: Permission denied: its folder must be writable, ...",
// with how to write into the file itself where that is allowed.
void show_output_folder_locked(ByteWriter& errors, std::string_view name, int error,
                               bool writable_in_place);

// The command's summary of a run that succeeded: "tubewrap: 68 facets
// read, 484 written, radius 30, within 0.01 of the exact bend, 0.00 s",
// the size as `tube` asks for it ("diameter 60", "radius 30 inside").
void show_run_summary(ByteWriter& errors, const RunOutcome& outcome, const TubeRequest& tube,
                      double seconds);

// What went wrong in a run, in the command's words, with advice in the
// terms of the request.
void show_run_failure(ByteWriter& errors, const RunOutcome& outcome, const RunRequest& request);

// The same in the dialogue's words, on the console.
void show_dialogue_failure(ByteWriter& console, const RunOutcome& outcome);

inline constexpr std::string_view package_not_read_reason =
    "the input is a 3MF package; here only STL is read";

// Shortest digits that read back as the value: "0.01", "2.5e-05".
void show_real(ByteWriter& out, double value);
void show_real(ByteWriter& out, float value);

// Whole numbers as digits.
void show_count(ByteWriter& out, unsigned long long count);

} // namespace tubewrap
