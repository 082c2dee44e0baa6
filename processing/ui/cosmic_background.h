#pragma once
// The cosmic and carrier background estimators (classic and modelled), bound to the project and
// the rows rwTop .. rwBottom, and what their two windows share. They read the project and store
// the backgrounds through the project's edits.

#include "core/project/gsf_project.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QTabWidget;
class QVBoxLayout;

namespace velkor {

class ISelectNSSDB;
class TForm_SpectrumViewer;
class TForm_ViewSimpleSpectrum;

class ICosmicBG : public IModalWindow {
public:
    virtual void setGSF_and_Range(const TGSF* gsf, int rwTop, int rwBottom) = 0;
    // The database picker the modelled estimator takes its standard spectra from (borrowed).
    virtual void setDatabasePicker(ISelectNSSDB* picker) = 0;
    // What stores the estimated backgrounds in the project (borrowed; nullptr: nothing is stored
    // and nothing is fitted). Set before the project is bound.
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
};

// The two estimators' common frame: a method page and an estimator page holding the cosmic source
// (last MCA channel or a column; each window's settings table has its rows, cosmicSourceRows) and
// the tabs into which the viewers are docked; "&Close" asks whether to store the backgrounds.
// Records _top .. _bottom - 1 take part.
class TCosmicBGForm : public TBaseForm, public ICosmicBG {
public:
    static constexpr const char* kStoreQuestion =
        "Store cosmic and carrier background in your project file?\r\n"
        "Note: this will overwrite any previously determined cosmic and carrier backgrounds";
    static constexpr const char* kStoredLog = "New cosmics and carrier backgrounds were assigned to your project";

    ~TCosmicBGForm() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }

    TForm_SpectrumViewer& spectrumViewer() const { return *_spectrumViewer; }
    TForm_ViewSimpleSpectrum& cosmicViewer() const { return *_cosmicViewer; }
    QTabWidget& forms() const { return *PC_Forms; }
    QTabWidget& pages() const { return *pages_; }
    int top() const { return _top; }
    int bottom() const { return _bottom; }

protected:
    TCosmicBGForm(TSettings& settings, const char* objectName, const char* caption, const char* methodText,
                  QWidget* parent);

    // Range, project and column list (the cosmic source's default column chosen); the docked
    // viewers made on the first binding, so that an instance that is never bound (the program's
    // start-up one) makes none. The estimators fit in the project (its fit-result record and the
    // calibration's workspace, which are not saved): the binding holds it under a step of the
    // edits (step_, open while bound to the open project) that changes nothing stored.
    void bindRange(const TGSF* gsf, int top, int bottom);
    // Ends the binding's step.
    void releaseProject();
    // The viewers for the pages of PC_Forms after "Summed" and "Cosmic".
    virtual void makeMoreViewers() = 0;
    // A simple spectrum view docked into page `page` of PC_Forms.
    TForm_ViewSimpleSpectrum* dockSimpleView(int page);
    // CB_CosmicColumn is shown only while the cosmic value is not the last channel.
    void updateCosmicColumn();
    // "&Close": when the window may close and has backgrounds to offer, the question; Yes stores.
    virtual bool mayClose() const = 0;
    virtual bool hasBackgrounds() const = 0;
    virtual void storeBackgrounds() = 0;
    void FormShow() override;

    const TGSF* _gsf = nullptr;
    ProjectEdits* edits_ = nullptr;
    ProjectStep step_;
    int _top = 0, _bottom = 0;
    QTabWidget* pages_;
    QVBoxLayout* estimator_;  // the estimator page: groups above PC_Forms
    QGroupBox* sourceGroup_;
    QCheckBox* CB_CosmicInSpectrum;
    QComboBox* CB_CosmicColumn;
    QTabWidget* PC_Forms;
    TForm_SpectrumViewer* _spectrumViewer = nullptr;
    TForm_ViewSimpleSpectrum* _cosmicViewer = nullptr;

private:
    void closeClicked();
};

}  // namespace velkor
