/*
 * Runs the JSON importer over a list of files and checks the resulting project against the
 * generator's expectations. A test calls prepareProject() first, then importFiles(), which appends
 * to the same project file by file, and finally expectMeasurements() on the outcome. Errors are
 * gathered from the importer's callback in the order reported, and lineMessages() builds the texts
 * to compare with them.
 */
#include "kdaq_import.h"

#include <gtest/gtest.h>

#include "base/date_time.h"

namespace velkor::test {

void prepareProject(TVelkorProject& project) {
    // Empties the project first, so that the set added next is sets.front(), which
    // expectMeasurements() requires of every value.
    project.clear();
    project.sets.push_back(std::make_unique<TRecordSet>("Imported data.", "Data imported by the kDAQ parser.", nullptr,
                                                        true, false, false));
}

std::vector<ReportedError> importFiles(TVelkorProject& project, const std::vector<std::string>& files,
                                       const ImportOptions& options) {
    std::vector<ReportedError> errors;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each file gets its own importer, so only the project carries over from one file to the
        // next.
        TImporterJSON importer(&project);
        importer.importTemplate = options.importTemplate;
        importer.skipPaused = options.skipPaused;
        importer.ignoreErrors = options.ignoreErrors;
        importer.fixLegacyIssues = options.fixLegacyIssues;
        importer.fileNr = static_cast<std::int32_t>(i);
        // Captures the importer and the error list by reference; both live until runImport() has
        // returned.
        importer.onError = [&](const void* sender, std::uint32_t lineNr, const std::string& msg) {
            EXPECT_EQ(sender, &importer);
            errors.push_back({lineNr, msg});
        };
        importer.runImport(files[i]);
    }
    return errors;
}

// Measurements before first are not inspected, but they count towards the expected total. The
// order matters: entry i is compared with project position first + i.
void expectMeasurements(const TVelkorProject& project, const std::vector<ExpectedMeasurement>& expected,
                        std::size_t first) {
    // A failed ASSERT leaves this function, which keeps the indexing below in range; the calling
    // test itself continues.
    ASSERT_EQ(project.measurements.size(), first + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("measurement " + std::to_string(first + i));
        const TRecordMeasurement& m = *project.measurements[first + i];
        const ExpectedMeasurement& e = expected[i];
        EXPECT_EQ(m.fileNr, e.fileNr);
        // Allows for rounding in the time conversion, whereas the values below must match exactly.
        EXPECT_DOUBLE_EQ(m.timestamp, unixMsToDateTime(static_cast<double>(e.ms)));
        ASSERT_EQ(m.data.size(), e.values.size());
        for (std::size_t k = 0; k < e.values.size(); ++k) {
            const TRecordData& d = *m.data[k];
            const ExpectedValue& v = e.values[k];
            ASSERT_NE(d.quantity, nullptr);
            EXPECT_EQ(d.quantity->qLabel, v.label);
            ASSERT_NE(d.quantity->sensor, nullptr);
            EXPECT_EQ(d.quantity->sensor->eId, e.eId);
            EXPECT_EQ(d.dSet, project.sets.front().get());
            const auto* array = dynamic_cast<const TRecordDataArray*>(&d);
            // The kind has to match before the contents are compared, as an array is checked by
            // its elements and a scalar by its value.
            ASSERT_EQ(array != nullptr, v.isArray) << v.label;
            if (array)
                EXPECT_EQ(std::vector<float>(array->elements().begin(), array->elements().end()), v.elements)
                    << v.label;
            else EXPECT_EQ(d.value, v.scalar) << v.label;
        }
    }
}

std::vector<std::string> lineMessages(const std::vector<ExpectedLineError>& errors, const std::string& fileName) {
    std::vector<std::string> out;
    for (const auto& e : errors)
        out.push_back(e.reason + " on line " + std::to_string(e.lineNr + 1) + " of file " + fileName + ".");
    return out;
}

}  // namespace velkor::test
