#include "conversion/part_survey.h"

#include "conversion/facet_pass.h"
#include "conversion/record_runs.h"
#include "platform/compiler.h"

#include <algorithm>
#include <cstddef>

namespace tubewrap {

namespace {

// The whole records in the buffer, in runs, up to the first that is not
// finite, which the reader then reports. Whether any were taken.
bool survey_buffered_records(BinaryReader& reader, PartSurvey& survey) {
    ByteReader& in = *reader.in;
    const std::size_t records = std::min(std::size_t{(in.end - in.pos) / binary_record_size},
                                         std::size_t{reader.declared - reader.taken});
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
    return done > 0;
}

bool survey_buffered_records(AsciiReader& /*reader*/, PartSurvey& /*survey*/) {
    return false;
}

struct SurveyTake {
    const Bend& bend;
    PartSurvey& survey;
    const ByteReader& in;
    ProgressHook progress;
    unsigned long long next_report = progress_every;

    template <class Reader> void buffered(Reader& reader) {
        // The records are the placed facets where the bend moves none.
        if (!moves_part(bend) && survey_buffered_records(reader, survey)) {
            report();
        }
    }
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
                InputFault& fault, ProgressHook progress) {
    return read_every_facet(in, shape, fault, SurveyTake{bend, survey, in, progress});
}

} // namespace tubewrap
