// Runs the conversion over bytes in memory and captures what it writes,
// with the dialogue's echo and its words for a fault on the console.
#pragma once

#include "conversion/fused_text/buffered_conversion.h"
#include "conversion/part_conversion.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tubewrap {

struct Converted {
    ConversionOutcome outcome;
    ConversionStats stats;
    std::string output;
    std::string console;
    unsigned long long facets_read = 0, facets_written = 0;
    unsigned long long solids = 0;
    PartSpan span;
};

struct ConversionSetup {
    FacetPath path = FacetPath::buffered_where_possible;
    std::size_t memo_slots = line_text_memo_slots; // a power of two
    std::size_t read_capacity = 1 << 16;
    std::size_t write_capacity = 1 << 12;
    // A console buffer smaller than a header's echo makes it flush mid-echo.
    std::size_t console_capacity = 16;
    OutputForm output = OutputForm::ascii;
    NormalSource normals = NormalSource::as_read;
    bool echo = true;
    std::size_t x_angle_slots = 0; // a wrap memo of this many slots, if not 0
    SpeculativeSurvey* speculation = nullptr;
    const CutPlanes* cuts = nullptr; // refinement: facets cut by these planes
    bool every_solid = false;        // as the command reads text; the dialogue does not
};

// What a conversion wrote, with a binary output's count, which the command
// patches in at the end where it was not known at the start.
std::string with_count(const Converted& converted);

// The bytes read in the given form (as a file of their size would be).
Converted convert_bytes(const std::string& bytes, InputForm form, float radius,
                        const ConversionSetup& setup);

// Text.
Converted convert_text(const std::string& text, float radius, const ConversionSetup& setup);

// Text, step by step only.
Converted convert_stepwise(const std::string& text, float radius,
                           std::size_t read_capacity = 1 << 16, bool every_solid = false);

// Binary STL bytes: a head of 80 bytes and the count, a record per facet.
std::string binary_head(std::uint32_t count, const std::string& header = "made by a test");
std::string binary_record(const Facet& facet);
std::string binary_file(const std::vector<Facet>& facets);

// The same facets as ASCII, with digits enough to give the same floats.
std::string ascii_twin(const std::vector<Facet>& facets);

// Random meshes from pools small enough that lines and framing repeat,
// with every layout the text reader accepts and, now and then, a fault
// (from `numbers`, or a mesh cut short).
std::string random_mesh(std::mt19937_64& random, const std::vector<std::string>& numbers);

// Facets that end near the input's end are never taken from the buffer
// (the scan keeps clear of the last bytes); spaces after the text keep
// short inputs in reach without changing what they read, where they stop,
// or the line numbers of their errors.
std::string with_room_after(const std::string& text);

} // namespace tubewrap
