#pragma once
// TForm_EditNCF, "Edit calibration data": one calibration object edited in place (borrowed, never
// owned): detector data, stabilisation, analysis window, resolution, allowed a1 range, metadata
// and each standard spectrum's scaling factor and nuclide code, with a chart of the standard
// spectra. It saves the calibration to its file, to a new file with a text report, or exports it
// as a version-1 calibration file with one text file per standard spectrum.
//
// The modal result is OK when the calibration object was changed while shown (edits applied,
// posted or saved), else Cancel. Closing with edits not yet applied asks whether to save them
// first. The open project's calibration is read only: the editor writes it under a step of the
// project's edits, which marks the project and tells the views once the editor closes; a
// calibration read from a file is the editor's own.

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/calibration/gamma_tools.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "processing/calibration_editing.h"
#include "forms/ui/base_form.h"

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace velkor {

class IEditNCF : public IModalWindow {
public:
    // The open project's calibration (nullptr: nothing happens), written under a step of the
    // edits.
    virtual void setGammaTools(const TGammaTools* tools, const std::string& description) = 0;
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    // A calibration that belongs to no project (one read from a file), the editor's from here.
    virtual void setCalibrationFile(std::unique_ptr<TGammaTools> tools, const std::string& description) = 0;
};

class StandardSpectraChart;

class TForm_EditNCF : public TBaseForm, public IEditNCF {
public:
    explicit TForm_EditNCF(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override;
    QWidget* widget() override { return this; }

    // Binds the calibration (nullptr: the editor keeps its caption and shows nothing).
    void setGammaTools(const TGammaTools* tools, const std::string& description) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    void setCalibrationFile(std::unique_ptr<TGammaTools> tools, const std::string& description) override;
    const TGammaTools* gammaTools() const { return _tools; }
    bool hasChanged() const { return _hasChanged; }
    int selectedSeries() const { return _selectedSeries; }
    StandardSpectraChart& chart() const { return *Chart1; }

    // The buttons.
    void Btn_OkClick();
    void Btn_SaveAsClick();
    void Btn_ExportClick();
    void Btn_CancelClick();
    void Btn_PostClick();
    void Chart1ClickSeries(int index, Qt::KeyboardModifiers keys);

    // Escape and the title bar's close act as "Close".
    void reject() override { Btn_CancelClick(); }

private:
    // A number control and the field of the values it shows; the value it showed after binding,
    // so that a control the user left alone gives back the calibration's value at full precision.
    template <class Spin, class Value>
    struct Bound {
        Spin* spin;
        Value TCalibrationEdits::*field;
        double shown = 0;
    };

    void buildControls();
    QWidget* detectorPage();
    void createDetectorControls();
    // Every edit of the detector page marks the editor changed; the bound number controls listed.
    void connectChangeEvents();
    QWidget* spectraPage();
    void showEdits(const TCalibrationEdits& edits);
    TCalibrationEdits editedValues() const;
    void showSpectrumValues(int index);
    void applyEdits();
    // Save As for a calibration that has no file; false when the user cancelled.
    bool saveAs(bool clearChanged);
    void markChanged();
    // Hands the writable calibration to `change`: the editor's own, or the project's under the
    // step, which is begun at the first change and ends as the editor closes or binds another.
    template <class Change>
    void write(Change change) {
        if (owned_ && owned_.get() == _tools) {
            change(*owned_);
        } else {
            if (!edits_) throw Error("The calibration cannot be changed here");
            if (!step_.isOpen()) step_ = edits_->beginStep();
            auto& tools = step_.project().gammaTools();
            if (&tools != _tools) throw Error("The calibration is not the open project's");
            change(tools);
            step_.changed(ProjectChange::Calibration);
        }
        objectChanged_ = true;
    }

    const TGammaTools* _tools = nullptr;
    std::unique_ptr<TGammaTools> owned_;
    ProjectEdits* edits_ = nullptr;
    ProjectStep step_;
    int _selectedSeries = -1;
    bool _hasChanged = false;
    bool binding_ = false;
    bool objectChanged_ = false;  // while shown: the calibration object took edits
    TCalibrationEdits bound_;
    double shownScaling_ = 0;

    QTabWidget* pages_;
    QLineEdit* Edit_ID;
    QSpinBox* Edit_MCAchannels;
    QComboBox* CB_DetectorType;
    QDoubleSpinBox* edit_TypicalCounRate;
    QDateEdit* Edit_ExpirationDate;
    QDoubleSpinBox* Edit_a0;
    QDoubleSpinBox* Edit_a1;
    QDoubleSpinBox* Edit_a2;
    QSpinBox* edit_LLD;
    QSpinBox* Edit_ULD;
    QDoubleSpinBox* Edit_c0;
    QDoubleSpinBox* Edit_c1;
    QDoubleSpinBox* Edit_c2;
    QDoubleSpinBox* Edit_StabLL;
    QDoubleSpinBox* Edit_StabUL;
    QDoubleSpinBox* edit_Scaling;
    QSpinBox* Edit_Code;
    QLineEdit* Edit_Counts;
    QPushButton* Btn_Post;
    QPlainTextEdit* Memo1;
    StandardSpectraChart* Chart1;
    std::vector<Bound<QDoubleSpinBox, double>> doubles_;
    std::vector<Bound<QSpinBox, int>> ints_;
};

}  // namespace velkor
