#include "import/ndl_v2_build.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fmt/format.h>

#include "base/date_time.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/step_progress.h"
#include "base/thread_pool.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/gsf_project.h"
#include "core/spectra/gamma_spectrum.h"
#include "import/ndl_record_stream.h"
#include "import/ndl_spectrum_records.h"
#include "import/import_memory.h"

namespace velkor {

namespace {

constexpr int kMCAChannels = 512;
constexpr int kRowsAdded = 100;

// The first column of each record class's values: the header made of its first description,
// "_" and its mnemonic, looked up once per class and mnemonic.
class ColumnLookup {
public:
    explicit ColumnLookup(const TGSF& project) : project_(project) {}
    int columnOf(const TNDL_Base& record) {
        for (const Entry& e : entries_)
            if (e.classId == record.classId() && e.mnemonic == record.Mnemonic()) return e.column;
        const int column = project_.IndexOfHeader(record.listDesc().front() + "_" + record.Mnemonic());
        entries_.push_back({record.classId(), record.Mnemonic(), column});
        return column;
    }

private:
    struct Entry {
        TGUID classId;
        std::string mnemonic;
        int column;
    };
    const TGSF& project_;
    std::vector<Entry> entries_;
};

// Writes the synchronised records into the project, one row per valid record of the sync kind.
class RowPaster {
public:
    RowPaster(TGSF& project, const TGUID& syncKind, bool dummy, bool unixTime,
              const std::function<void(TGSF&, int)>& rowMade)
        : project_(project),
          columns_(project),
          syncKind_(syncKind),
          dummy_(dummy),
          unixTime_(unixTime),
          rowMade_(rowMade) {}

    void paste(TNDL_Base& carrier, TNDL_Base& record) {
        if (row_ == project_.rows()) project_.addRows(kRowsAdded);
        writeValues(record);
        if (carrier.isEqualClass(syncKind_)) takeSpectrum(carrier, record);
    }
    // Cuts the open rows after the last valid spectrum.
    void finish() {
        if (project_.rows() > row_) project_.removeRow(row_, project_.rows() - row_);
    }
    int invalidSpectra() const { return invalid_; }

private:
    void writeValues(const TNDL_Base& record) {
        if (record.listDesc().empty()) return;
        const int c = columns_.columnOf(record);
        if (c < 0) return;
        const auto& values = record.listData();
        for (std::size_t j = 0; j < values.size() && c + static_cast<int>(j) < project_.cols(); ++j)
            project_.setValue(c + static_cast<int>(j), row_, values[j]);
    }

    TNDL_spectrumBase& spectrumOf(const TNDL_Base& carrier, TNDL_Base& record) {
        if (!dummy_) return static_cast<TNDL_spectrumBase&>(record);
        if (testSpectrum_.empty()) {
            auto test = project_.gammaTools().generateTestSpectrum();
            testSpectrum_.assign(test->_histogram.begin(), test->_histogram.end());
        }
        dummyRecord_.fillWithDummyData(nowLocal(), 1.0f, 1.0f, 1.0f, testSpectrum_);
        // A dummy row carries the time of the record it stands for.
        dummyRecord_.setTimeStamp(carrier.timeStamp());
        return dummyRecord_;
    }

    void takeSpectrum(const TNDL_Base& carrier, TNDL_Base& record) {
        TNDL_spectrumBase& s = spectrumOf(carrier, record);
        if (!s.isValid()) {
            ++invalid_;
            return;
        }
        // An older spectrum block has no acquisition clock: its time stamp stands in. This is meant,
        // where the system's documents give such a spectrum the acquisition time 0: 0 dates the
        // spectrum 30 December 1899, which every later use of the time (the spectrum's date shown
        // and exported, the gaps between spectra) would take at its word, while the record's own
        // time stamp was taken with the same spectrum.
        const double acquired = s.wallClock != 0 ? s.wallClock : s.timeStamp();
        // The project's own channel count goes in as it is; any other is brought to it first.
        if (s.spectrum.size() == kMCAChannels) {
            project_.setSpectrum(row_, s.spectrum, s.liveTime, acquired);
        } else {
            toProjectChannels(s.spectrum, channels_);
            project_.setSpectrum(row_, channels_, s.liveTime, acquired);
        }
        project_.setValue(1, row_, s.timeStamp());
        if (unixTime_) project_.setValue(2, row_, static_cast<double>(roundHalfEven(dateTimeToUnixMs(s.timeStamp()))));
        if (++valid_ == 1) project_.setHeaderText(1, dateToText(s.timeStamp()));
        if (rowMade_) rowMade_(project_, row_);
        // The project has a row for every sync record: past the last one nothing is carried.
        if (++row_ == project_.rows()) return;
        for (int c = 0; c < project_.cols(); ++c) {
            auto column = project_.getColumn(c);
            column[static_cast<std::size_t>(row_)] = column[static_cast<std::size_t>(row_ - 1)];
        }
    }

    TGSF& project_;
    ColumnLookup columns_;
    TGUID syncKind_;
    bool dummy_;
    bool unixTime_;
    const std::function<void(TGSF&, int)>& rowMade_;
    TNDL_spectrumBase dummyRecord_;
    TRawSpectrum testSpectrum_;
    TMCASpectrum channels_;
    int row_ = 0;
    int valid_ = 0;
    int invalid_ = 0;
};

// One block of synchronised records read on the pool's thread that made it: each record into one
// of its class of its own, kept from block to block, so that the next block's records are read
// while this one's are pasted.
class SyncedRecords {
public:
    void read(std::span<const std::uint8_t> block) {
        NdlRecordStream stream(block, "the synchronised records");
        count_ = 0;
        while (stream.next(carrier_)) {
            if (count_ == records_.size()) records_.emplace_back();
            std::unique_ptr<TNDL_Base>& record = records_[count_++];
            if (!record || record->classId() != carrier_.classId()) record = tools_.createFromGUID(carrier_.classId());
            record->loadFromBase(carrier_);
        }
    }
    std::span<const std::unique_ptr<TNDL_Base>> records() const { return {records_.data(), count_}; }

private:
    TNDL_ToolsV2 tools_;
    TNDL_Base carrier_;
    std::vector<std::unique_ptr<TNDL_Base>> records_;
    std::size_t count_ = 0;
};

std::string baseNameOf(const std::string& path) {
    const std::string name = extractFileName(path);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

}  // namespace

void toProjectChannels(std::span<const float> channels, TMCASpectrum& out) {
    if (channels.size() == kMCAChannels) {
        out.assign(channels.begin(), channels.end());
        return;
    }
    out.assign(kMCAChannels, 0.0f);
    if (channels.size() == 256) expand256to512(channels, out);
    else rebinSpectrum(channels, out);
}

std::string ndlProjectFileName(const std::string& firstInput) {
    const std::string stem = firstInput.size() > 4 ? firstInput.substr(0, firstInput.size() - 4) : firstInput;
    return stem + ".gsf";
}

std::unique_ptr<NdlV2Prepared> prepareVersion2(const TStringList& files, const NdlV2BuildOptions& options,
                                               ImportWarnings& warnings, ProgressSink& progress,
                                               const CancelToken& cancel) try {
    auto p = std::make_unique<NdlV2Prepared>();
    progress.start("Parsing NDL files...");
    TNDL_V2list index = p->tools.listAndSortInPlace(
        files, p->listing, p->kinds, [&](const std::string& text) { warnings.add(text); }, progress, cancel);
    if (index.empty()) return nullptr;
    const int first = TNDL_ToolsV2::locateFirstSpectrumRecordInList(index);
    p->dummy = first < 0;
    p->syncKind = TNDL_ToolsV2::getGUID(index[p->dummy ? 0 : static_cast<std::size_t>(first)]);
    if (p->dummy && options.inform) options.inform(kNoSpectrumObjectFound);

    progress.start("Synchronizing data...");
    p->sync = TNDL_ToolsV2::planSync(index, p->kinds, p->syncKind);
    progress.setFraction(1.0);
    // What the listing held (several files are listed on the pool's threads, in the C library's
    // arenas of those threads, which keep what was freed there) goes back to the system, so that
    // the project the records go to next does not come on top of it.
    TNDL_V2list().swap(index);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    return p;
} catch (...) {
    rethrowNamingFiles(files);
}

std::unique_ptr<TGSF> pasteVersion2(NdlV2Prepared& prepared, const TStringList& files, const TStringList& chosen,
                                    const NdlV2BuildOptions& options, ImportWarnings& warnings, ProgressSink& progress,
                                    const CancelToken& cancel) {
    auto project = std::make_unique<TGSF>();
    pasteVersion2(*project, prepared, files, chosen, options, warnings, progress, cancel);
    return project;
}

void pasteVersion2(TGSF& project, NdlV2Prepared& prepared, const TStringList& files, const TStringList& chosen,
                   const NdlV2BuildOptions& options, ImportWarnings& warnings, ProgressSink& progress,
                   const CancelToken& cancel) try {
    cancel.throwIfCancelled();
    TStringList headers{"Spectrum No", "Date"};
    if (options.unixTimeColumn) headers.push_back("UnixDateTime (ms)");
    headers.insert(headers.end(), chosen.begin(), chosen.end());

    // A row for each sync record, so that the columns and spectra never grow on the way; the rows
    // after the last valid spectrum are cut at the end.
    const auto rows = static_cast<int>(prepared.sync.syncRecords());
    if (options.calibration) project.initializeForImport(*options.calibration, headers, rows);
    else project.initializeForImport(options.calibrationFile, headers, rows);
    if (options.createdLog.empty()) {
        project.log(0, "Created GSF from NDL files. Calibration data from " + baseNameOf(options.calibrationFile));
        project.log(0, "NDL Data from " + listToCommaText(files));
    }
    for (const std::string& entry : options.createdLog) project.log(0, entry);

    progress.start("Pasting data into project file...");
    RowPaster paster(project, prepared.syncKind, prepared.dummy, options.unixTimeColumn, options.rowMade);
    std::size_t records = 0;
    // Each block of synchronised records is pasted as it is handed over, in order: read on the
    // pool's thread that made it. A kind whose load keeps earlier values is read record by record
    // in turn into the toolbox's one record of each class, as the records come.
    auto pasteOne = [&](TNDL_Base& carrier, TNDL_Base& record) {
        if ((records++ & 0x3FF) == 0) cancel.throwIfCancelled();
        paster.paste(carrier, record);
    };
    if (prepared.sync.inOnePass) {
        TNDL_Base carrier;
        prepared.tools.synchronise(
            prepared.listing, prepared.sync,
            [&](std::span<const std::uint8_t> block) {
                NdlRecordStream stream(block, "the synchronised records");
                while (stream.next(carrier)) pasteOne(carrier, prepared.tools.serializeFromBase(carrier));
            },
            progress, cancel);
    } else {
        std::vector<SyncedRecords> blocks(TNDL_ToolsV2::syncWindow(prepared.sync));
        prepared.tools.synchronise(
            prepared.listing, prepared.sync,
            [&](std::size_t slot, std::span<const std::uint8_t> block) { blocks[slot].read(block); },
            [&](std::size_t slot, std::span<const std::uint8_t>) {
                for (const std::unique_ptr<TNDL_Base>& record : blocks[slot].records()) pasteOne(*record, *record);
            },
            progress, cancel);
    }
    paster.finish();
    if (paster.invalidSpectra() > 0) warnings.add(fmt::format("{} bad spectra skipped", paster.invalidSpectra()));
} catch (...) {
    rethrowNamingFiles(files);
}

void pasteVersion2Stabilised(TGSF& project, NdlV2Prepared& prepared, const TStringList& files,
                             const TStringList& chosen, NdlV2BuildOptions options, unsigned threads,
                             const std::function<void(TGSF& project)>& prepareSearch, ImportWarnings& warnings,
                             ProgressSink& progress, const CancelToken& cancel) {
    withThreads(threads, [&](ThreadPool& team) {
        std::optional<ImportStabilization> stabilisation;
        options.rowMade = [&](TGSF& made, int row) {
            if (!stabilisation) {
                if (prepareSearch) prepareSearch(made);
                stabilisation.emplace(made, team, cancel);
            }
            stabilisation->rowMade(row);
        };
        pasteVersion2(project, prepared, files, chosen, options, warnings, progress, cancel);
        if (!stabilisation) return;
        progress.start("Stabilizing spectra...");
        StepProgress step(progress);
        stabilisation->finish(step);
    });
}

std::unique_ptr<TGSF> buildFromVersion2(const TStringList& files, const NdlV2BuildOptions& options,
                                        ImportWarnings& warnings, ProgressSink& progress, const CancelToken& cancel) {
    const std::unique_ptr<NdlV2Prepared> prepared = prepareVersion2(files, options, warnings, progress, cancel);
    if (!prepared) return nullptr;
    const std::optional<TStringList> chosen =
        options.chooseLayout ? options.chooseLayout(prepared->kinds) : std::nullopt;
    if (!chosen) return nullptr;
    return pasteVersion2(*prepared, files, *chosen, options, warnings, progress, cancel);
}

}  // namespace velkor
