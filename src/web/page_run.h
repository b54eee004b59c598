// The page's front end: one bend of a part handed over in memory, with
// the tube as the page's fields give it (the command line's option texts),
// into a binary STL or a 3MF package in memory, and what the command would
// print about it; and the words for a bend that the browser's memory could
// not hold.
#pragma once

#include "app/option_values.h"
#include "model/model_mesh.h"
#include "model/round_face.h"
#include "run/run.h"

#include <string>
#include <string_view>
#include <vector>

namespace tubewrap {

struct PageOptions {
    TubeOptionTexts tube;
    std::string tolerance = "0.01";
    std::string max_facets = std::to_string(default_max_facets);
    std::string input_name = "part.stl"; // how messages name the part
    std::string output_name = "part-bent.stl";
    bool three_mf = false; // a 3MF package, as `tubewrap --3mf` writes it; else binary STL
    // Onto the model last read (`tubewrap --onto`), its face `face` (from 1;
    // 0: the largest) placed by `placing`, instead of the tube's sizes.
    bool onto = false;
    unsigned face = 0;
    OntoOptionTexts placing;
    bool with_model = false; // --with-model: the model in the package too
};

// A model to bend onto, read from bytes as the command reads --onto's
// file, and held for the bends that follow.
struct PageModel {
    std::string name; // how messages name it
    bool read = false;
    ModelMesh mesh;
    std::vector<RoundFace> faces; // largest first
    std::string faces_text;       // the faces as --faces lists them, a line each
    std::string alert;            // why it cannot be read, or has no round face
};

// Reads `bytes` into `model` (named `name`) and finds its round faces.
void read_page_model(std::string_view name, std::string_view bytes, PageModel& model);

struct PageRun {
    bool bent = false;
    std::string status;  // the command's summary, after any warning
    std::string alert;   // why nothing was bent, in the command's words
    std::string mesh;    // binary STL, as `tubewrap --binary` writes it, or the package
    float radius = 0.0f; // of the tube bent onto; negative inside it
};

// The most facets a refined pass in the page may be expected to write, 1 GB
// as binary STL: the module holds up to three times a mesh while its buffer
// doubles, within the 4 GB it may grow to (-sMAXIMUM_MEMORY), and the page
// holds it again as the view's triangles, 72 bytes each. A pass expected
// to write more is refused before it starts.
inline constexpr unsigned long long page_most_facets = 20'000'000;

// `progress` and `pass_started` as in RunRequest, but told only of the
// passes that start; `run.mesh` keeps its storage from run to run. `model`
// is the one read last, for options.onto.
void bend_in_page(const PageOptions& options, const PageModel& model, std::string_view input,
                  ProgressHook progress, void (*pass_started)(void* context, const PassStart& pass),
                  PageRun& run);

// A bend that stopped when the browser gave the module no more memory: the
// pass under way, and the facets it had written as last reported.
struct MemoryShortfall {
    PassKind pass = PassKind::conversion;
    unsigned long long facets_written = 0;
};

// Puts in `run.alert`, in the command's words, that the browser's memory
// ran short for the bend of `input` with `options`; for a refined pass,
// with a tolerance and a facet limit that fit in what it had written, found
// by surveying the part again.
void explain_memory_short(const PageOptions& options, const PageModel& model,
                          std::string_view input, const MemoryShortfall& shortfall, PageRun& run);

} // namespace tubewrap
