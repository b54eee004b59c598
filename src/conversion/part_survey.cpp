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
    const RecordBatch batch = buffered_records(reader);
    FacetRun run;
    std::size_t done = 0;
    while (done < batch.count) {
        const char* const start = batch_record(batch, done);
        const std::size_t most = std::min(facet_run_max, batch.count - done);
        start_run(run, survey);
        for (const char* record = start; run.count < most && record_is_finite(record);
             record += binary_record_size) {
            prefetch_ahead(batch, done + run.count);
            add_to_run(run, binary_record_facet(record));
        }
        survey_record_run(survey, run, start);
        done += run.count;
        if (run.count < most) {
            break; // a record that is not finite
        }
    }
    take_records(reader, done);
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
    template <class Reader> void buffered(Reader& /*reader*/) {} // one at a time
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

bool survey_part(ByteReader& in, const InputShape& shape, const Bend& bend, PartSurvey& survey,
                 InputFault& fault, PassContext& context) {
    return read_every_facet(in, shape, fault,
                            SurveyTake{bend, survey, context.text_reading, in, context.progress});
}

} // namespace tubewrap
