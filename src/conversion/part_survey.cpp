#include "conversion/part_survey.h"

#include "conversion/facet_pass.h"
#include "conversion/record_runs.h"
#include "platform/compiler.h"

#include <algorithm>
#include <cstddef>

namespace tubewrap {

namespace {

// The whole records in the buffer, in runs, up to the first that is not
// finite, which the reader then reports.
void survey_buffered_records(BinaryReader& reader, PartSurvey& survey) {
    ByteReader& in = *reader.in;
    // In size_t once bounded by the buffer, which a 32-bit size_t holds.
    const auto records = static_cast<std::size_t>(std::min<unsigned long long>(
        (in.end - in.pos) / binary_record_size, reader.declared - reader.taken));
    const char* const first = in.buffer + in.pos;
    FacetRun run;
    std::size_t done = 0;
    while (done < records) {
        const char* const start = first + done * binary_record_size;
        const std::size_t most = std::min(facet_run_max, records - done);
        start_run(run, survey);
        for (const char* record = start; run.count < most && record_is_finite(record);
             record += binary_record_size) {
            if (done + run.count + records_asked_ahead < records) {
                prefetch(record + records_asked_ahead * binary_record_size);
            }
            add_to_run(run, binary_record_facet(record));
        }
        survey_record_run(survey, run, start);
        done += run.count;
        if (run.count < most) {
            break; // a record that is not finite
        }
    }
    in.pos += done * binary_record_size;
    reader.taken += done;
}

// The text facets the buffer holds, placed, in runs, up to the first the
// text reader must take.
void survey_buffered_facets(AsciiReader& reader, BufferedTextState& text, const Bend& bend,
                            PartSurvey& survey) {
    Facet facets[facet_run_max];
    FacetRun run;
    for (;;) {
        start_run(run, survey);
        while (run.count < facet_run_max) {
            buffer_facet_window(*reader.in);
            Facet& facet = facets[run.count];
            if (!read_buffered_facet(reader, text, facet)) {
                break;
            }
            if (moves_part(bend)) {
                facet = placed_facet(bend, facet);
            }
            add_to_run(run, facet);
        }
        if (run.count == 0) {
            return; // an empty run's extremes are infinite
        }
        survey_facet_run(survey, run, facets);
        if (run.count < facet_run_max) {
            return;
        }
    }
}

struct SurveyTake {
    const Bend& bend;
    PartSurvey& survey;
    BufferedTextState* text;
    const ByteReader& in;
    ProgressHook progress;
    unsigned long long next_report = progress_every;

    void buffered(BinaryReader& reader) {
        if (!moves_part(bend)) { // the records are the placed facets
            survey_buffered_records(reader, survey);
            report();
        }
    }
    void buffered(AsciiReader& reader) {
        if (text != nullptr) {
            survey_buffered_facets(reader, *text, bend, survey);
            report();
        }
    }
    void buffered(PackageReader& /*reader*/) {} // its facets come one at a time
    void facet(const Facet& facet) {
        survey_facet(survey, placed_facet(bend, facet));
        report();
    }
    void report() {
        if (survey.facets >= next_report) [[unlikely]] {
            next_report = (survey.facets / progress_every + 1) * progress_every;
            if (progress.report != nullptr) {
                progress.report(progress.context, bytes_taken(in), 0);
            }
        }
    }
};

} // namespace

bool survey_stl(ByteReader& in, const InputShape& shape, const Bend& bend, PartSurvey& survey,
                InputFault& fault, BufferedTextState* text, ProgressHook progress) {
    return read_every_facet(in, shape, fault, SurveyTake{bend, survey, text, in, progress});
}

} // namespace tubewrap
