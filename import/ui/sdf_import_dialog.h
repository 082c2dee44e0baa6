#pragma once
// TForm_ImportSDF, "Import Norrik's SDF": one SDF file and a detector calibration become a new
// project. "Ok" checks the choice and runs the import (the build, the optional gap filling and
// the re-stabilisation) on a worker thread; the dialog shows the step and the time left, and
// closes with OK once the project is complete. Cancel during the run stops it, keeps nothing and
// closes; a refused file is shown and the dialog stays open for another choice.

#include <memory>
#include <string>

#include "base/time_left.h"
#include "import/import_warnings.h"
#include "import/ui/import_dialog.h"
#include "shell/ui/base_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velkor {

class CalibrationFilePicker;
class WorkerThread;

class TForm_ImportSDF : public TBaseForm, public IImportDialog {
public:
    explicit TForm_ImportSDF(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportSDF() override;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    std::unique_ptr<TGSF> getGSF() override { return std::move(_GSF); }

    void setFileToImport(const std::string& fileName);
    void getSelectedFiles(std::string& sdfFile, std::string& calibrationFile) const;
    bool isImporting() const;

    // The program-wide switch under which a double-click on a calibration file opens its
    // metadata dialog; nothing in the program turns it on.
    static int calibrationEditing;

    // An OK result starts the import instead of closing; while it runs, any other result stops it.
    void done(int modalResult) override;

    QLabel& label1() const { return *Label1; }
    QListWidget& fileListBox1() const { return *FileListBox1; }
    QPlainTextEdit& memo1() const { return *Memo1; }
    QProgressBar& progress1() const { return *Progress1; }
    QCheckBox& interpolate() const { return *CB_Interpolate; }
    QLineEdit& filenameEdit1() const { return *FilenameEdit1; }

protected:
    void FormShow() override;

private:
    void buildControls();
    void SpeedButton1Click();
    void FileListBox1DblClick();
    bool choiceIsComplete(std::string& sdfFile, std::string& calibrationFile) const;
    void startImport(const std::string& sdfFile, const std::string& calibrationFile);
    void importFinished(std::exception_ptr error);
    void showProgress(int percentage);
    void setImporting(bool importing);

    QLabel* Label1;
    QToolButton* SpeedButton1;
    QLineEdit* FilenameEdit1;
    QProgressBar* Progress1;
    QListWidget* FileListBox1;
    QPlainTextEdit* Memo1;
    QCheckBox* CB_Interpolate;
    QPushButton* Btn_Ok;
    QPushButton* Button2;
    CalibrationFilePicker* picker_;

    std::unique_ptr<TGSF> _GSF;
    std::unique_ptr<TGSF> built_;  // written by the worker, taken when it has finished
    ImportWarnings warnings_;
    TTimeleft _Timeleft;
    WorkerThread* worker_;
};

}  // namespace velkor
