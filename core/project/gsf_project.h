#pragma once
// TGSF: the survey project. A grid with one row per measurement record that also owns each row's
// MCA spectrum, the detector calibration, the output table of fit results, the named further
// result tables, the fit-result record, the background spectra and the project log. Its row and
// column operations keep spectra and tables in step with the grid.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/core_profile.h"
#include "core/grid/data_grid.h"
#include "base/progress.h"
#include "base/date_time.h"
#include "core/fit/fit_results.h"
#include "core/spectra/gamma_spectra.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/project_log.h"
#include "core/spectra/spectrum_types.h"
#include "base/string_list.h"

namespace velkor {

struct StabilizationVerdict;

class TGSF : public TNPA {
public:
    // Object version of the project part of the file.
    static constexpr std::int32_t kObjectVersion = 1242;
    // The sender text of entries made through log.
    static constexpr const char* kLogSender = " unit_gsf";

    // An empty project: Bq/kg for the elements, zero backgrounds, an empty calibration, an empty
    // output table and no further tables. The profile is the deliverable whose build of the core
    // this is: it selects the result column names, the log entries and the written file form.
    explicit TGSF(CoreProfile profile = CoreProfile::Main);
    ~TGSF() override;
    TGSF(const TGSF&) = delete;
    TGSF& operator=(const TGSF&) = delete;

    CoreProfile profile() const { return profile_; }

    // ---- the GSF stream (gsf_file.cpp) ----
    // Writes the whole file in the form of the project's own build.
    void serializeToStream(ByteWriter& stream) const override;
    // Writes the whole file in the form of the given build.
    void serializeToStream(ByteWriter& stream, CoreProfile writeProfile) const;
    // Reads a whole file of any version into a new project and takes it over only when complete;
    // on any failure raises velkor::Error and this project stays as it was.
    void serializeFromStream(ByteReader& stream) override;
    // Writes the file in pieces (temporary file, then renamed), not built whole in memory first.
    void Save() override;
    // The same with the share written as the fraction of the caller's stage; a stop ends it with
    // Cancelled before the file is put in place, which leaves the previous file as it was.
    void Save(ProgressSink& progress, const CancelToken& cancel);

    // ---- rows and columns, keeping spectra and tables in step ----
    int addCol(const std::string& header) override;
    int InsertRow(int index) override;
    void appendRow(const TNPA_Row& aRow) override;
    void addRow() override;
    void addRows(int count) override;
    // The spectra's room as well (TGammaSpectra::reserve).
    void reserveRows(int count) override;
    void DeleteRow(int index) override;
    void removeRow(int index, int count) override;
    void removeMarkedRows(std::span<const std::uint8_t> marks) override;

    // ---- spectra ----
    TGammaSpectrum& spectrum(int index) { return GammaSpectra->Spectrum(index); }
    const TGammaSpectrum& spectrum(int index) const { return GammaSpectra->Spectrum(index); }
    TGammaSpectra& getSpectra() { return *GammaSpectra; }
    const TGammaSpectra& getSpectra() const { return *GammaSpectra; }
    // Takes the spectra (one per grid row); the channel count becomes that of the first. An empty
    // array keeps the channel count and needs a project without rows.
    void setSpectra(TSpectra spectra);

    // ---- calibration ----
    TGammaTools& gammaTools() { return *_gammaTools; }
    const TGammaTools& gammaTools() const { return *_gammaTools; }
    std::string getDetectorID() const { return _gammaTools->FDetectorID; }
    // Takes the new calibration, drops the fit-result record and every output row: the output
    // table is a new one with the new calibration's columns, the previous one is kept among the
    // replaced tables (releaseReplacedTables).
    void replaceGammatoolsObject(std::unique_ptr<TGammaTools> newTools);

    // ---- output table and further result tables ----
    TNPA& getOutput() { return *_output; }
    const TNPA& getOutput() const { return *_output; }
    TStringList getheadersIncludingFitResults() const;
    void InitializeOutputGrid();
    // Raises velkor::Error for a name that exists already (case ignored) or holds a line break.
    TNPA& createOutputEX(const std::string& descriptor, const TStringList& headers);
    // True when the name is new; for an existing name the table stored under it is replaced in its
    // place (and kept among the replaced tables) and the result is false. Raises velkor::Error for
    // a name with a line break; a refused table stays with the caller.
    bool addOutputEX(std::unique_ptr<TNPA>&& npa, const std::string& descriptor);
    // None for an index outside the list or an unknown name.
    TNPA* getOutputEX(int index);
    TNPA* getOutputEX(const std::string& descriptor);
    const TNPA* getOutputEX(int index) const;
    const TNPA* getOutputEX(const std::string& descriptor) const;
    // The table of that name out of the project and kept among the replaced tables; false for an
    // unknown name.
    bool removeOutputEX(const std::string& descriptor);
    // The table at that index taken out of the project with its name (none for an index outside
    // the list), for a caller that lets its views go of it before it is freed.
    std::unique_ptr<TNPA> takeOutputEX(int index);
    const TStringList& getOutputEXdescriptors() const { return _outputEX; }
    // Raises velkor::Error for an index outside the list, a name another table has or a line break.
    void renameOutputEXdescriptor(int index, const std::string& newName);
    // A table removed, or one that a result table stored under its name or a new calibration took
    // the place of, stays readable until released: a window may show it until it has been told of
    // the change, which may come only after the step that made it has ended (the program's
    // document releases them once its notices are delivered).
    void releaseReplacedTables() { _replacedTables.clear(); }

    // ---- fit results ----
    // Made on first use for the calibration's number of standard spectra.
    TFitresults& getFitresults();

    // ---- background spectra ----
    TEnergySpectrum getBGSpectrum() const { return BGSpectrum; }
    void setBGSpectrum(const TEnergySpectrum& spectrum);
    void clearBGSpectrum();
    bool hasBackground();
    TEnergySpectrum getCosmicBG(float cosmicScaler) const;
    void setCosmicBG(const TEnergySpectrum& spectrum) { CosmicBG = spectrum; }
    void ClearCosmicBG() { CosmicBG.fill(0.0f); }
    TEnergySpectrum getCarrierBG() const { return CarrierBG; }
    void setCarrierBG(const TEnergySpectrum& spectrum) { CarrierBG = spectrum; }
    void ClearCarrierBG() { CarrierBG.fill(0.0f); }
    TEnergySpectrum getCosmicPlusCarrierBG(float cosmicScaler) const;

    // ---- concentration units ----
    bool asPPM() const { return _concInPPM; }
    bool asOxides() const { return _asOxides; }
    float indexedBq2PPM(int nuclideIndex, bool Oxide) const;
    float indexedPPM2Bq(int nuclideIndex, bool Oxide) const;
    // Converts the concentrations and uncertainties of the output table and of every result
    // table, found by their column names; the project grid is never converted.
    void setConcUnits(bool asPPM, bool asOxides);

    // ---- log and progress ----
    // The entry carries the project's own sender text; the sender argument is not stored.
    void log(int eventID, const std::string& event, const std::string& sender = {});
    TProjectLog& projectLog() { return *_projectLog; }
    const TProjectLog& projectLog() const { return *_projectLog; }

    // ---- project operations (gsf_project_operations.cpp) ----
    void initializeForImport(const std::string& NCFfileName, const TStringList& NPAHeaders, int rowCount);
    void initializeForImport(const TGammaTools& tools, const TStringList& NPAHeaders, int rowCount);
    void setSpectrum(int row, std::span<const float> spectrum, float livetime, TDateTime acqTime);
    static bool checkSpectrum(std::span<const float> spectrum, float livetime);
    // Runs on `threads` threads (0: the process's thread pool) with the results
    // of a serial run, bit for bit. With FullUpdate the groups stand alone and whole groups go to
    // the threads; otherwise each group starts from the gain of the one before, and the trials of
    // each group's gain search go to the threads. A callback registered on the calibration
    // (setNotifyStabUpdate) sees every fit on the calling thread in the serial order.
    // Reports to `progress` (one stage, the fraction of the rows done, after each group) and stops
    // with velkor::Cancelled when `cancel` is set; a cancelled or failed run leaves the project as
    // it was. The time gap between records that the stabilisation of the original program took
    // as an argument is not used by it, so it is not taken.
    void RedoStabilization(int stabCounts, int stabLLD, float Chi2, float minElapsedLifetime, bool FullUpdate,
                           ProgressSink& progress = silentProgress(), const CancelToken& cancel = CancelToken::none(),
                           unsigned threads = 0);
    void StoreA1InNPA();
    TNPA_Row fitSpectra(int index, int count);
    // fitSpectra for each (index, count), each fit on its own copy of the calibration, on up to
    // `threads` threads (0: the process's thread pool); row k is the result of ranges[k], and the
    // project's fit-result record ends as after the last serial fit.
    std::vector<TNPA_Row> fitSpectra(const std::vector<std::pair<int, int>>& ranges, unsigned threads = 0);
    TNPA_Row AppendFitresultstoNPARow(const TNPA_Row& aRow, bool asPPM, bool asOxides, bool asRelErrors);
    int indexOf(int spectrumReference) const;
    void interpolateOldSDF();

private:
    friend class GsfReader;

    void checkTableName(const std::string& name, const char* operation) const;
    int outputEXIndex(const std::string& descriptor) const;
    // Takes over everything the file reader fills from a freshly read project.
    void adoptReadProject(TGSF&& read);
    // The whole file; `written`, when set, is handed the stream between sections and records, and
    // `gathered`, when set as well, the grid's cells and the spectra's records in place.
    void writeProject(ByteWriter& stream, CoreProfile writeProfile, const std::function<void(ByteWriter&)>& written,
                      const TGammaSpectra::GatheredHook& gathered = {}) const;
    // About the size of the whole file, for the one allocation of a stream built in memory and
    // the progress of a save.
    std::size_t fileSizeEstimate() const;
    friend class ImportStabilization;
    void applyStabilization(const std::vector<StabilizationVerdict>& verdicts);

    CoreProfile profile_;
    std::unique_ptr<TGammaSpectra> GammaSpectra;
    std::unique_ptr<TGammaTools> _gammaTools;
    TEnergySpectrum BGSpectrum{};
    TEnergySpectrum CosmicBG{};
    TEnergySpectrum CarrierBG{};
    float _hasBG = -1.0f;
    std::unique_ptr<TNPA> _output;
    bool _concInPPM = false;
    bool _asOxides = false;
    std::unique_ptr<TProjectLog> _projectLog;
    TStringList _outputEX;
    std::vector<std::unique_ptr<TNPA>> _outputEXTables;  // one per name, in the same order
    std::vector<std::unique_ptr<TNPA>> _replacedTables;  // out of the project, not yet released
    std::unique_ptr<TFitresults> _fitresults;
};

}  // namespace velkor
