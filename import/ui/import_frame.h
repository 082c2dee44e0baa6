#pragma once
// The frame the import dialogs that build a project share: the calibration files of the
// settings' calibration folder in a list with the information of the one clicked beside it, the
// progress bar, "&Ok" and "&Cancel", and the run of the format's builder (its row of the format
// table, import/import_formats.h) as the dialog's import run (import/ui/import_run.h), whose
// project becomes the dialog's result that getGSF hands over. A dialog places the frame's
// controls in its own layout beside its own, opens its files with the row's filter, collects its
// choices into an ImportRequest and starts the run.

#include <QObject>
#include <string>
#include <string_view>
#include <vector>

#include "import/import_formats.h"
#include "import/ui/import_run.h"

class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace velkor {

class CalibrationFilePicker;
class TImportForm;

class ImportFrame : public QObject {
public:
    // A dialog whose calibration comes from elsewhere (the kDAQ files' own record) takes the frame
    // without the calibration files: calibrationList, calibrationInfo and picker are then nullptr.
    enum class Parts { CalibrationAndRun, RunOnly };

    // The controls, named "FileListBox1", "Memo1", "Progress1" (0 to 100, at 0), "Btn_Ok" (the
    // default button) and "Button2", go into the dialog's layout, which makes them its children.
    ImportFrame(TImportForm& dialog, std::string_view formatId, Parts parts = Parts::CalibrationAndRun);

    // For a dialog that makes its own controls as its children one after the other: the
    // calibration list and its information, or the progress bar and the buttons, become its
    // children now, so that the focus chain keeps the order in which the dialog makes them.
    void adoptCalibrationControls();
    void adoptRunControls();

    const ImportFormat& format() const { return format_; }
    // The row's filter in the form of ui().openFileDialog.
    const std::string& fileFilter() const { return format_.fileFilter; }

    // The full path of the selected calibration file; "" with the user told to select one (""
    // without a word for a frame without the calibration files).
    std::string chosenCalibration() const;

    // The run of the row's builder, with the handlers of its step texts and of its start and end;
    // made once, before the first start.
    ImportRun& makeRun(ImportRun::StepHandler onStep, ImportRun::RunningHandler onRunning);
    // Runs the row's builder on the request; the project it builds is the dialog's result.
    void start(ImportRequest request);
    bool isRunning() const;
    // "&Cancel": stops a running import, or closes the idle dialog.
    void cancelOrClose();

    QListWidget* calibrationList = nullptr;
    QPlainTextEdit* calibrationInfo = nullptr;
    QProgressBar* progress;
    QPushButton* ok;
    QPushButton* cancel;
    CalibrationFilePicker* picker = nullptr;

private:
    TImportForm& dialog_;
    const ImportFormat& format_;
    ImportRun* run_ = nullptr;
};

// The row's filter as the filter of an open dialog for several files (chooseFilesToOpen).
std::string multiFileFilter(std::string_view formatId);

}  // namespace velkor
