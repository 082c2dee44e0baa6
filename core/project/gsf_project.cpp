// The survey project's object model: row and column operations kept in step with the spectra and
// the result tables, result tables by name, backgrounds, concentration units and the log.

#include "core/project/gsf_project.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/stored_name.h"
#include "core/spectra/nuclides.h"

namespace velkor {

TGSF::TGSF(CoreProfile profile)
    : profile_(profile),
      GammaSpectra(std::make_unique<TGammaSpectra>()),
      _gammaTools(std::make_unique<TGammaTools>(profile)),
      _output(std::make_unique<TNPA>()),
      _projectLog(std::make_unique<TProjectLog>()) {}

TGSF::~TGSF() = default;

// ---------------------------------------------------------------- rows and columns

int TGSF::addCol(const std::string& header) {
    // Output and result tables follow the project's columns only once the output table is set up.
    if (_output->cols() > 0 && _output->cols() >= cols()) {
        _output->InsertCol(cols(), header);
        for (auto& table : _outputEXTables) table->addCol(header);
    }
    return TNPA::addCol(header);
}

// The grid keeps no rows without columns, so the spectra follow the grid's row count, not the request.
int TGSF::InsertRow(int index) {
    const int before = rows();
    const int result = TNPA::InsertRow(index);
    if (rows() > before) GammaSpectra->insertSpectrum(index);
    return result;
}

void TGSF::appendRow(const TNPA_Row& aRow) {
    const int before = rows();
    TNPA::appendRow(aRow);
    GammaSpectra->AddSpectra(rows() - before);
}

void TGSF::addRow() {
    const int before = rows();
    TNPA::addRow();
    GammaSpectra->AddSpectra(rows() - before);
}

void TGSF::addRows(int count) {
    const int before = rows();
    TNPA::addRows(count);
    GammaSpectra->AddSpectra(rows() - before);
}

void TGSF::reserveRows(int count) {
    TNPA::reserveRows(count);
    GammaSpectra->reserve(count);
}

void TGSF::DeleteRow(int index) { removeRow(index, 1); }

void TGSF::removeRow(int index, int count) {
    TNPA::removeRow(index, count);
    if (count > 0) GammaSpectra->removeSpectra(index, count);
}

void TGSF::removeMarkedRows(std::span<const std::uint8_t> marks) {
    // Both counts are checked before anything goes, so rows and spectra stay in step.
    if (marks.size() != static_cast<std::size_t>(rows()) || GammaSpectra->count() != rows())
        throw Error(fmt::format("TGSF.removeMarkedRows: {} marks for {} rows and {} spectra", marks.size(), rows(),
                                GammaSpectra->count()));
    GammaSpectra->removeMarkedSpectra(marks);
    TNPA::removeMarkedRows(marks);
}

// ---------------------------------------------------------------- spectra and calibration

void TGSF::setSpectra(TSpectra spectra) {
    if (spectra.empty() && rows() != 0)
        throw Error(fmt::format("TGSF.setSpectra: no spectra for a project of {} rows", rows()));
    GammaSpectra->setSpectra(std::move(spectra));
}

void TGSF::replaceGammatoolsObject(std::unique_ptr<TGammaTools> newTools) {
    if (!newTools) throw Error("TGSF.replaceGammatoolsObject: no calibration given");
    if (newTools.get() != _gammaTools.get()) _gammaTools = std::move(newTools);
    _fitresults.reset();
    _replacedTables.push_back(std::move(_output));
    InitializeOutputGrid();
}

TFitresults& TGSF::getFitresults() {
    if (!_fitresults) _fitresults = std::make_unique<TFitresults>(static_cast<std::uint16_t>(_gammaTools->getNoOfSS()));
    return *_fitresults;
}

// ---------------------------------------------------------------- output and result tables

TStringList TGSF::getheadersIncludingFitResults() const {
    TStringList headers = Headers;
    const TStringList fit = _gammaTools->getFitresultHeaders();
    headers.insert(headers.end(), fit.begin(), fit.end());
    return headers;
}

void TGSF::InitializeOutputGrid() {
    auto table = std::make_unique<TNPA>();
    table->Initialize(getheadersIncludingFitResults(), 0);
    _output = std::move(table);
}

int TGSF::outputEXIndex(const std::string& descriptor) const { return indexOfText(_outputEX, descriptor); }

// A name with a line break would split into two names in the file, one with characters the
// file's code page lacks would be saved as question marks, and a name of blanks is none.
void TGSF::checkTableName(const std::string& name, const char* operation) const {
    const StoredNameCheck check = checkStoredName(name);
    if (!check.ok()) throw Error(fmt::format("Error in TGS.{}\r\n{}", operation, check.problem));
}

TNPA& TGSF::createOutputEX(const std::string& descriptor, const TStringList& headers) {
    if (outputEXIndex(descriptor) >= 0)
        throw Error("Error in TGS.createOutputEX\r\nAn NPA with name " + descriptor + " exists already");
    checkTableName(descriptor, "createOutputEX");
    auto table = std::make_unique<TNPA>();
    table->Initialize(headers, 0);
    _outputEX.push_back(descriptor);
    _outputEXTables.push_back(std::move(table));
    return *_outputEXTables.back();
}

bool TGSF::addOutputEX(std::unique_ptr<TNPA>&& npa, const std::string& descriptor) {
    if (!npa) throw Error("Error in TGS.addOutputEX\r\nNo table given");
    checkTableName(descriptor, "addOutputEX");
    const int existing = outputEXIndex(descriptor);
    if (existing >= 0) {
        auto& slot = _outputEXTables[static_cast<std::size_t>(existing)];
        if (slot.get() != npa.get()) {
            _replacedTables.push_back(std::move(slot));
            slot = std::move(npa);
        }
        return false;
    }
    _outputEX.push_back(descriptor);
    _outputEXTables.push_back(std::move(npa));
    return true;
}

TNPA* TGSF::getOutputEX(int index) {
    if (index < 0 || index >= static_cast<int>(_outputEXTables.size())) return nullptr;
    return _outputEXTables[static_cast<std::size_t>(index)].get();
}

const TNPA* TGSF::getOutputEX(int index) const { return const_cast<TGSF*>(this)->getOutputEX(index); }

TNPA* TGSF::getOutputEX(const std::string& descriptor) { return getOutputEX(outputEXIndex(descriptor)); }

const TNPA* TGSF::getOutputEX(const std::string& descriptor) const { return getOutputEX(outputEXIndex(descriptor)); }

bool TGSF::removeOutputEX(const std::string& descriptor) {
    std::unique_ptr<TNPA> removed = takeOutputEX(outputEXIndex(descriptor));
    if (!removed) return false;
    _replacedTables.push_back(std::move(removed));
    return true;
}

std::unique_ptr<TNPA> TGSF::takeOutputEX(int index) {
    if (index < 0 || index >= static_cast<int>(_outputEXTables.size())) return nullptr;
    std::unique_ptr<TNPA> table = std::move(_outputEXTables[static_cast<std::size_t>(index)]);
    _outputEX.erase(_outputEX.begin() + index);
    _outputEXTables.erase(_outputEXTables.begin() + index);
    return table;
}

void TGSF::renameOutputEXdescriptor(int index, const std::string& newName) {
    if (index < 0 || index >= static_cast<int>(_outputEX.size()))
        throw Error(fmt::format("Index out of range error in TGS.renameOutputEXdescriptor, index = {} of {}", index,
                                _outputEX.size()));
    checkTableName(newName, "renameOutputEXdescriptor");
    const int other = outputEXIndex(newName);
    if (other >= 0 && other != index)
        throw Error("Error in TGS.renameOutputEXdescriptor\r\nAn NPA with name " + newName + " exists already");
    _outputEX[static_cast<std::size_t>(index)] = newName;
}

// ---------------------------------------------------------------- backgrounds

void TGSF::setBGSpectrum(const TEnergySpectrum& spectrum) {
    BGSpectrum = spectrum;
    _hasBG = -1.0f;
}

void TGSF::clearBGSpectrum() {
    BGSpectrum.fill(0.0f);
    _hasBG = 0.0f;
}

bool TGSF::hasBackground() {
    if (_hasBG == -1.0f) {
        float sum = 0.0f;
        for (float v : BGSpectrum) sum += v;
        _hasBG = sum;
    }
    return _hasBG > 0.0f;
}

TEnergySpectrum TGSF::getCosmicBG(float cosmicScaler) const {
    TEnergySpectrum s;
    for (int e = 0; e < kEnergyChannels; ++e) s[e] = CosmicBG[e] * cosmicScaler;
    return s;
}

TEnergySpectrum TGSF::getCosmicPlusCarrierBG(float cosmicScaler) const {
    TEnergySpectrum s;
    for (int e = 0; e < kEnergyChannels; ++e) s[e] = CarrierBG[e] + cosmicScaler * CosmicBG[e];
    return s;
}

// ---------------------------------------------------------------- concentration units

float TGSF::indexedBq2PPM(int nuclideIndex, bool Oxide) const {
    return Bq2PPM(_gammaTools->getNuclideCode(nuclideIndex), Oxide);
}

float TGSF::indexedPPM2Bq(int nuclideIndex, bool Oxide) const {
    return PPM2Bq(_gammaTools->getNuclideCode(nuclideIndex), Oxide);
}

namespace {

// The fit-result column names of every build: a project made by one build may be converted by another.
std::vector<TStringList> fitHeaderForms(const TGammaTools& tools) {
    std::vector<TStringList> forms{tools.getFitresultHeaders()};
    TGammaTools otherBuild(profileFacts(tools.profile()).otherFitHeaderBuild);
    otherBuild.copyFrom(tools);
    forms.push_back(otherBuild.getFitresultHeaders());
    return forms;
}

// A run of columns that a processing step appends, in this order, to the result table it stores,
// with the nuclide whose concentration in the project's units each one holds (0: a column in a
// unit of its own, never converted). A table is known to hold the step's concentrations by the
// whole run.
struct ConcentrationRun {
    std::vector<std::pair<std::string_view, std::int32_t>> columns;
};

// The airborne correction's ground concentrations and their uncertainties
// (AirborneCorrection::kColumnsWithCs and kColumnsWithoutCs): K, U and Th in the project's units,
// 137-Cs always in Bq/kg, then the total count rate.
const std::vector<ConcentrationRun>& storedConcentrationRuns() {
    static const std::vector<ConcentrationRun> runs = {
        {{{"K_g", kNuclideK40},
          {"SK_g", kNuclideK40},
          {"U_g", kNuclideU238},
          {"SU_g", kNuclideU238},
          {"Th_g", kNuclideTh232},
          {"STh_g", kNuclideTh232},
          {"Cs_G", 0},
          {"SCs_g", 0},
          {"TC_g", 0}}},
        {{{"K_g", kNuclideK40},
          {"SK_g", kNuclideK40},
          {"U_g", kNuclideU238},
          {"SU_g", kNuclideU238},
          {"Th_g", kNuclideTh232},
          {"STh_g", kNuclideTh232},
          {"TC_g", 0}}},
    };
    return runs;
}

// Where the run starts in the headers each time it stands there whole, in column order.
std::vector<int> runStarts(const TStringList& headers, const ConcentrationRun& run) {
    std::vector<int> starts;
    const std::size_t length = run.columns.size();
    for (std::size_t first = 0; first + length <= headers.size(); ++first) {
        bool whole = true;
        for (std::size_t k = 0; k < length && whole; ++k)
            whole = sameText(headers[first + k], std::string(run.columns[k].first));
        if (whole) starts.push_back(static_cast<int>(first));
    }
    return starts;
}

// Multiplies every cell of a column by f, each product rounded to a Single.
void scaleColumn(TNPA& table, int column, float f) {
    for (double& v : table.getColumn(column)) v = static_cast<float>(v * static_cast<double>(f));
}

}  // namespace

void TGSF::setConcUnits(bool asPPM, bool asOxides) {
    if (asPPM == _concInPPM && asOxides == _asOxides) return;
    // Bq/kg stay Bq/kg whether elements or oxides are meant.
    const bool conversion = _concInPPM || asPPM;
    // The factor from the units the project had to the new ones for a nuclide's concentrations.
    const auto factorOf = [&](std::int32_t code) {
        if (!_concInPPM) return Bq2PPM(code, asOxides);
        if (asPPM) return PPM2Bq(code, _asOxides) * Bq2PPM(code, asOxides);
        return PPM2Bq(code, _asOxides);
    };
    const int n = _gammaTools->getNoOfSS();
    std::vector<float> factors(static_cast<std::size_t>(n), 1.0f);
    for (int k = 0; k < n; ++k) factors[static_cast<std::size_t>(k)] = factorOf(_gammaTools->getNuclideCode(k));

    if (conversion) {
        const std::vector<TStringList> forms = fitHeaderForms(*_gammaTools);
        // A table's fit columns are found by their names, wherever they stand: result tables keep
        // their fit columns where the project's columns ended when the table was made, and the
        // project's later columns follow them. A table's copies of the project's own columns come
        // before its fit columns of the same name and are never converted.
        auto projectCopies = [&](const std::string& name) {
            return static_cast<int>(
                std::count_if(Headers.begin(), Headers.end(), [&](const std::string& h) { return sameText(h, name); }));
        };
        auto convertTable = [&](TNPA& table) {
            std::vector<std::pair<int, float>> plan;
            const auto& headers = table.getHeaders();
            for (int k = 0; k < n; ++k) {
                for (int part = 0; part < 2; ++part) {
                    for (const auto& names : forms) {
                        const auto& name = names[static_cast<std::size_t>(part * n + k)];
                        int skip = projectCopies(name);
                        bool found = false;
                        for (int col = 0; col < table.cols(); ++col) {
                            if (!sameText(headers[static_cast<std::size_t>(col)], name)) continue;
                            if (skip > 0) {
                                --skip;
                                continue;
                            }
                            plan.emplace_back(col, factors[static_cast<std::size_t>(k)]);
                            found = true;
                        }
                        if (found) break;
                    }
                }
            }
            // The columns of the steps that store concentrations under names of their own, past the
            // table's copies of the project's columns; each column is converted once.
            for (const ConcentrationRun& run : storedConcentrationRuns()) {
                const std::vector<int> starts = runStarts(headers, run);
                const std::size_t copies = runStarts(Headers, run).size();
                for (std::size_t s = copies; s < starts.size(); ++s)
                    for (std::size_t k = 0; k < run.columns.size(); ++k)
                        if (run.columns[k].second != 0)
                            plan.emplace_back(starts[s] + static_cast<int>(k), factorOf(run.columns[k].second));
            }
            std::sort(plan.begin(), plan.end());
            plan.erase(
                std::unique(plan.begin(), plan.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                plan.end());
            // A time-lagged copy of a concentration column ("<name>_lag", again "_lag" for a copy of a
            // copy) holds the same concentrations; a copy of a project column of that name does not.
            const std::size_t concentrationColumns = plan.size();
            for (int col = 0; col < table.cols(); ++col) {
                std::string name = headers[static_cast<std::size_t>(col)];
                if (projectCopies(name) > 0) continue;
                bool lagged = false;
                while (name.size() > 4 && sameText(name.substr(name.size() - 4), "_lag")) {
                    name.resize(name.size() - 4);
                    lagged = true;
                }
                if (!lagged) continue;
                for (std::size_t k = 0; k < concentrationColumns; ++k) {
                    if (sameText(headers[static_cast<std::size_t>(plan[k].first)], name)) {
                        plan.emplace_back(col, plan[k].second);
                        break;
                    }
                }
            }
            for (const auto& [col, f] : plan) scaleColumn(table, col, f);
        };
        convertTable(*_output);
        for (auto& table : _outputEXTables) convertTable(*table);
    }
    _concInPPM = asPPM;
    _asOxides = asOxides;
}

// ---------------------------------------------------------------- log

void TGSF::log(int eventID, const std::string& event, const std::string& /*sender*/) {
    if (profileFacts(profile_).logsWithSender) _projectLog->Log(eventID, kLogSender, event);
    else _projectLog->Log(eventID, event);
}

}  // namespace velkor
