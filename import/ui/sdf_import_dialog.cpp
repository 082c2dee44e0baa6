/*
 * Lets the user start, watch and stop the import of one SDF file. OK and Cancel arrive in done(),
 * which starts a run, cancels one or closes the dialog, depending on whether a run is going and
 * whether _GSF is set. The ImportFrame carries out the run and calls back here to show the step,
 * lock the controls and turn percentages into a time left. The step and percentage callbacks share
 * _Timeleft, so each new step begins a new estimate.
 */
#include "import/ui/sdf_import_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include "base/error.h"
#include "base/ui_services.h"
#include "core/project/gsf_project.h"
#include "import/ui/calibration_info_dialog.h"
#include "import/ui/import_frame.h"

namespace velkor {

int TForm_ImportSDF::calibrationEditing = 0;

TForm_ImportSDF::TForm_ImportSDF(TSettings& settings, QWidget* parent)
    : TSingleFileImportForm(settings,
                            {"Import Norrik's SDF", "Form_ImportSDF", "SDF File ", "Click to open a SDF file"}, "sdf",
                            parent, Arrangement::ProgressUnderFile) {
    // An empty format keeps Qt's own percentage text off the bar until showTimeLeft() sets one.
    Progress1->setFormat("");
    CB_Interpolate = new QCheckBox("Interpolate sparse nonzero values");
    CB_Interpolate->setObjectName("CB_Interpolate");
    CB_Interpolate->setChecked(true);
    CB_Interpolate->setToolTip("Zero values of data points will be interpolated if checked");
    optionsRow().addWidget(CB_Interpolate);
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] { FileListBox1DblClick(); });
    frame()
        .makeRun(
            [this](const std::string& step) {
                Label1->setText(QString::fromStdString(step));
                _Timeleft.reset();
            },
            [this](bool running) { setImporting(running); })
        .setProgressHandler([this](int percentage) { showTimeLeft(percentage); });
}

TForm_ImportSDF::~TForm_ImportSDF() = default;

bool TForm_ImportSDF::isImporting() const { return frame().isRunning(); }

void TForm_ImportSDF::FileListBox1DblClick() {
    std::string inputFile, calibrationFile;
    getSelectedFiles(inputFile, calibrationFile);
    // The switch starts at 0, so a double-click does nothing until it is set to exactly 1.
    if (calibrationEditing != 1 || calibrationFile.empty()) return;
    try {
        TForm_CalibrationInfo info(settings(), this);
        info.setNCF(calibrationFile);
        info.showModal();
    } catch (const Error& e) {
        ui().showError(e.what());
    }
}

void TForm_ImportSDF::done(int modalResult) {
    if (isImporting()) {
        // OK during a run is ignored. The return below keeps a running import from falling through
        // to the plain close at the end.
        if (modalResult != mrOk) frame().cancelOrClose();
        return;
    }
    std::string sdfFile, calibrationFile;
    // While _GSF is not set, OK means start, and an incomplete choice leaves the dialog open. Once
    // it is set, OK falls through and closes.
    if (modalResult == mrOk && !_GSF) {
        if (choiceIsComplete(sdfFile, calibrationFile)) startImport(sdfFile, calibrationFile);
        return;
    }
    TBaseForm::done(modalResult);
}

void TForm_ImportSDF::setImporting(bool importing) {
    showImporting(importing);
    CB_Interpolate->setEnabled(!importing);
}

void TForm_ImportSDF::startImport(const std::string& sdfFile, const std::string& calibrationFile) {
    ImportRequest request;
    request.inputFiles = {sdfFile};
    request.calibrationFile = calibrationFile;
    // The option travels as text: a ticked box gives "Interpolate=1", a cleared one
    // "Interpolate=0".
    request.options = {std::string("Interpolate=") + (CB_Interpolate->isChecked() ? "1" : "0")};
    frame().start(std::move(request));
}

void TForm_ImportSDF::showTimeLeft(int percentage) {
    Progress1->setFormat(
        QString::fromStdString(_Timeleft.TimeLeftAsString(static_cast<float>(percentage)) + " seconds left"));
}

}  // namespace velkor
