#include "parser/exporter_gsf.h"

#include <algorithm>
#include <unordered_map>

#include "base/stored_name.h"
#include "base/thread_pool.h"
#include "core/calibration/calibration_json.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "core/project/import_stabilization.h"

namespace velkor {
namespace {

constexpr int kChannels = 512;
constexpr std::size_t kRowStep = 1000;
constexpr std::size_t kSpectrumBlock = 512;

// The row's spectrum (kChannels zero channels on entry): the last spectrum value of the
// measurement and its last "Livetime".
void fillSpectrum(TGammaSpectrum& s, const TRecordMeasurement& m, TMCASpectrum& rebinned) {
    float liveTime = 0.0f;
    const TRecordDataArray* channels = nullptr;
    for (const auto& d : m.data) {
        if (!d->quantity) continue;
        if (d->quantity->qLabel == "Livetime") liveTime = static_cast<float>(d->value);
        if (d->quantity->isSpectrum())
            if (const auto* a = dynamic_cast<const TRecordDataArray*>(d.get())) channels = a;
    }
    s._liveTime = liveTime;
    s.TimeStamp = m.timestamp;
    if (channels) {
        if (channels->arrayLength() == kChannels) {
            s.setSpectrum(channels->elements());
        } else {
            rebinned.assign(kChannels, 0.0f);
            rebinSpectrum(channels->elements(), rebinned);
            s.setSpectrum(rebinned);
        }
    }
}

}  // namespace

std::unique_ptr<TGammaTools> TExporterGSF::calibrationFromText(std::string_view text) {
    try {
        return fromJSON(text, false, CoreProfile::Parser);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void TExporterGSF::Execute() {
    const TVelkorProject& source = *velkorProject;
    if (source.NCFStrings.empty()) {
        reportError("No NCF data found, unable to export to GSF.");
        return;
    }
    if (requiredQuantities.empty()) {
        reportError("The spectra specified in the template were not found in the project, unable to export to GSF.");
        return;
    }
    if (source.NCFStrings.size() >= 2)
        reportWarning("The imported contains different NCF calibration data. Using the first for exporting to GSF.");
    const std::unique_ptr<TGammaTools> calibration = calibrationFromText(source.NCFStrings.front());
    if (!calibration) {
        reportError("The imported NCF calibration data is invalid. Export to GSF has failed.");
        return;
    }

    TGSF gsf(CoreProfile::Parser);
    gsf.gammaTools().copyFrom(*calibration);

    // Grid pass: one column per exported quantity, grown 1000 rows at a time.
    const std::size_t columnCount = exportedQuantities.size();
    std::vector<std::vector<double>> columns(columnCount, std::vector<double>(kRowStep, 0.0));
    // Two quantities of the same label give two columns, so a quantity may own several.
    std::unordered_map<const TRecordQuantity*, std::vector<std::size_t>> columnsOf;
    for (std::size_t c = 0; c < columnCount; ++c) columnsOf[exportedQuantities[c]].push_back(c);
    // The measurements of the rows, whose spectra are made afterwards on the pool.
    std::vector<const TRecordMeasurement*> rowMeasurements;
    const auto& measurements = source.measurements;
    const std::size_t n = measurements.size();
    std::size_t rows = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (rows % kRowStep == 0) {
            if (terminated()) return;
            reportProgress(static_cast<float>(static_cast<double>(j) / static_cast<double>(n) / 3.0));
        }
        const TRecordMeasurement& m = *measurements[j];
        if (!acceptMeasurement(m)) continue;
        if (columnCount && rows == columns.front().size())
            for (auto& c : columns) c.resize(rows + kRowStep, 0.0);
        for (const auto& d : m.data) {
            if (!d->quantity || d->quantity->isSpectrum()) continue;
            const auto it = columnsOf.find(d->quantity);
            if (it == columnsOf.end()) continue;
            for (std::size_t c : it->second) columns[c][rows] = d->value;
        }
        // Every row gets a spectrum, so that the file's spectra always match its rows.
        rowMeasurements.push_back(&m);
        ++rows;
    }
    // Each spectrum depends on its measurement alone: written in place on the pool, so that the
    // first touch of the spectra's memory is shared out as well.
    TGammaSpectra spectra;
    spectra.InitSpectra(kChannels, static_cast<int>(rows));
    withThreads(threads, [&](ThreadPool& pool) {
        pool.parallelFor(rows, kSpectrumBlock, [&](std::size_t begin, std::size_t end) {
            TMCASpectrum rebinned;
            for (std::size_t r = begin; r < end; ++r)
                fillSpectrum(spectra.Spectrum(static_cast<int>(r)), *rowMeasurements[r], rebinned);
        });
    });
    rowMeasurements = {};

    TStringList headers = {"Spectrum No", "Timestamp"};
    for (const TRecordQuantity* q : exportedQuantities) headers.push_back(q->qLabel);
    // A label the file cannot hold is stored in its nearest form, still distinct from the others.
    std::vector<std::string> renamed;
    gsf.Initialize(storableNames(headers, &renamed), static_cast<int>(rows));
    if (!renamed.empty()) reportWarning(renamedColumnsNote(renamed));
    for (std::size_t c = 0; c < columnCount; ++c) {
        auto cells = gsf.getColumn(static_cast<int>(c + 2));
        std::copy_n(columns[c].begin(), rows, cells.begin());
    }
    columns.clear();
    auto spectrumNo = gsf.getColumn(0);
    auto timestamp = gsf.getColumn(1);
    for (std::size_t r = 0; r < rows; ++r) {
        spectrumNo[r] = static_cast<double>(r);
        timestamp[r] = spectra.Spectrum(static_cast<int>(r)).TimeStamp;
    }
    // Without rows the project keeps its channel count, as an empty list handed over does.
    if (rows > 0) gsf.getSpectra() = std::move(spectra);
    else gsf.setSpectra({});

    if (requiredQuantities.front()->isSpectrum()) {
        // The second third of the export's progress.
        class StabilizationProgress final : public ProgressSink {
        public:
            explicit StabilizationProgress(TExporterGeneric& exporter) : exporter_(exporter) {}

        protected:
            void onStart(const std::string&) override {}
            void onFraction(double fraction) override {
                exporter_.reportProgress(static_cast<float>(fraction / 3.0 + 1.0 / 3.0));
            }
            void onDone() override {}

        private:
            TExporterGeneric& exporter_;
        } progress(*this);
        try {
            gsf.RedoStabilization(kImportStabCounts, kImportStabLLD, kImportStabChi2, kImportMinElapsedLifetime, false,
                                  progress, cancelToken(), threads);
        } catch (const Cancelled&) {
            return;
        }
    } else {
        gsf.gammaTools().setStabPar(0, 0.0f);
        gsf.gammaTools().setStabPar(1, 1.0f);
        gsf.gammaTools().setStabPar(2, 0.0f);
    }
    if (terminated()) return;
    gsf.InitializeOutputGrid();
    gsf.SaveAs(fileName());
}

}  // namespace velkor
