/*
 * Lets a test see both what was asked of a project and what the project then holds. An override
 * first appends its name to calls and then forwards to the TGSF, so the list keeps the order of
 * the requests. A step goes out through beginStep and comes back through endStep, which keeps the
 * changes it reports.
 */
#pragma once
// ProjectEdits applied straight to a project, as the program's document applies them, and
// counted: what a window or a session changed through them, without the program.

#include <string>
#include <utility>
#include <vector>

#include "core/project/project_edits.h"

namespace velkor::test {

class RecordedProjectEdits : public ProjectEdits {
public:
    // Keeps a reference and owns nothing, so the project must outlive this object.
    explicit RecordedProjectEdits(TGSF& gsf) : gsf_(gsf) {}

    void setBGSpectrum(const TEnergySpectrum& spectrum) override {
        record("setBGSpectrum");
        gsf_.setBGSpectrum(spectrum);
    }
    void clearBGSpectrum() override {
        record("clearBGSpectrum");
        gsf_.clearBGSpectrum();
    }
    void setCarrierBG(const TEnergySpectrum& spectrum) override {
        record("setCarrierBG");
        gsf_.setCarrierBG(spectrum);
    }
    void ClearCarrierBG() override {
        record("ClearCarrierBG");
        gsf_.ClearCarrierBG();
    }
    void setCosmicBG(const TEnergySpectrum& spectrum) override {
        record("setCosmicBG");
        gsf_.setCosmicBG(spectrum);
    }
    void ClearCosmicBG() override {
        record("ClearCosmicBG");
        gsf_.ClearCosmicBG();
    }
    // The name is recorded before the table is moved into the project.
    bool storeResultTable(std::unique_ptr<TNPA> table, const std::string& name) override {
        record("storeResultTable " + name);
        const bool added = gsf_.addOutputEX(std::move(table), name);
        gsf_.releaseReplacedTables();
        return added;
    }
    // Assigns into the object that getOutput refers to, so references to the output stay valid
    // while its content changes.
    void replaceOutputContent(TNPA&& filled) override {
        record("replaceOutputContent");
        gsf_.getOutput() = std::move(filled);
    }
    void appendOutputRow(const TNPA_Row& row) override {
        record("appendOutputRow");
        gsf_.getOutput().appendRow(row);
    }
    void log(int eventID, const std::string& text) override {
        record("log");
        gsf_.log(eventID, text);
    }
    // Sets parameters 0 and 2 only; the A1 value goes record by record through storeA1InRecords.
    void setStabilization(float a0, float a2, const TAnalysisWindow& window) override {
        record("setStabilization");
        TGammaTools& tools = gsf_.gammaTools();
        tools.setStabPar(0, a0);
        tools.setStabPar(2, a2);
        tools.setAnalysisWindow(window);
    }
    // Covers index up to but not including index + count: index 2 with count 3 writes records 2, 3
    // and 4. A count of 0 writes no record, yet StoreA1InNPA still runs.
    void storeA1InRecords(int index, int count, float a1) override {
        record("storeA1InRecords");
        for (int r = index; r < index + count; ++r) gsf_.spectrum(r).A1 = a1;
        gsf_.StoreA1InNPA();
    }

    ProjectStep beginStep() override {
        record("beginStep");
        return openStep(*this, gsf_);
    }

    // The operations called, in order (a stored table with its name; an ended step as "endStep"
    // or "endStep unchanged").
    std::vector<std::string> calls;
    // The changes the last ended step told.
    std::vector<StepChange> stepChanges;

protected:
    void endStep(TGSF&, bool unchanged, const std::vector<StepChange>& changes) override {
        record(unchanged ? "endStep unchanged" : "endStep");
        // Replaced at each ended step, while calls keeps growing.
        stepChanges = changes;
        gsf_.releaseReplacedTables();
    }

private:
    void record(std::string call) { calls.push_back(std::move(call)); }

    TGSF& gsf_;
};

}  // namespace velkor::test
