#pragma once
// TForm_ImportNDL2: builds a new project from NDL data-logger files and a detector calibration.
// The user collects the files, picks the calibration file of the shown folder and presses "&Ok".
// Version-2 files are listed and synchronised on a worker thread, the user chooses the project's
// columns in the layout dialog (on this window's thread), then the format's build (its row of
// import/import_formats.h, with the choice as its option "Layout") goes on from the listed files:
// the rows are pasted and the spectra re-stabilised on the worker. Version-1 files go through the
// build in one run. The dialog then closes with OK and the caller takes the project with getGSF.
// The calibration files, the progress bar and the buttons are the import frame's.
//
// "&Cancel" during a run stops it: no project is kept, the scratch files go, the dialog stays
// open; "&Cancel" while idle closes the dialog.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/progress.h"
#include "import/import_warnings.h"
#include "import/import_formats.h"
#include "import/import_preparation.h"
#include "import/ndl_tools_v2.h"
#include "import/ui/import_dialog.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velkor {

class ImportFrame;
class PathEdit;
class WindowJob;

class TForm_ImportNDL2 : public TImportForm {
public:
    // The layout step: the headers chosen for the kinds found, or nothing when not confirmed.
    using LayoutChooser = std::function<std::optional<TStringList>(const NdlKindList& kinds)>;

    explicit TForm_ImportNDL2(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportNDL2() override;

    // Default: the project data layout dialog, shown modally.
    void setLayoutChooser(LayoutChooser chooser) { chooseLayout_ = std::move(chooser); }
    // Appends files to the input list.
    void addFiles(const TStringList& files);
    bool isRunning() const;

    // The controls' handlers.
    void Btn_SelectNDLClick();
    void Btn_OpenFolderClick();
    void Btn_RemoveSelectedClick();
    void ListBox_FilesDblClick();
    void Diredit_NCFDialogClose(const QString& folder, bool accepted);
    void FileListBox1Click();
    void Btn_OkClick();
    void Btn_CancelClick();
    void reject() override;

    QListWidget& ListBox_Files() const { return *listBoxFiles_; }
    QListWidget& FileListBox1() const { return *fileListBox_; }
    PathEdit& Diredit_NCF() const { return *diredit_; }
    QLabel& Label_Serial() const { return *labelSerial_; }
    QLabel& Label2() const { return *label2_; }
    QProgressBar& Progress1() const { return *progress_; }
    QPlainTextEdit& Memo1() const { return *memo_; }
    QPushButton& Btn_Ok() const { return *ok_; }
    QPushButton& Btn_Cancel() const { return *cancel_; }

private:
    void buildControls();
    void showCalibrationFolder(const std::string& folder);
    std::string selectedCalibration() const;
    TStringList inputFiles() const;
    void setRunning(bool running);
    void showProgress(int percentage, const std::string& Note);
    void startVersion2(const TStringList& files, const std::string& calibration);
    ImportRequest request(const TStringList& files, const std::string& calibration, const TStringList& layout) const;
    void layoutStep(const TStringList& files, const std::string& calibration);
    void startVersion1(const TStringList& files, const std::string& calibration);
    void removeInputFiles(const TStringList& files);
    void finishRun(std::unique_ptr<TGSF> project);
    bool runEnded(bool completed);
    std::optional<TStringList> showLayoutDialog(const NdlKindList& kinds);

    TNDL_ToolsV2 _ndlTools;
    bool _break = false;                           // the run was stopped
    std::shared_ptr<NdlImportPreparation> state_;  // the run's, from the version check to its end
    std::unique_ptr<TGSF> built_;
    ImportWarnings warnings_;
    LayoutChooser chooseLayout_;

    QPushButton* selectNdl_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* removeSelected_ = nullptr;
    QListWidget* listBoxFiles_ = nullptr;
    QLabel* labelSerial_ = nullptr;
    PathEdit* diredit_ = nullptr;
    QListWidget* fileListBox_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QLabel* label2_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ImportFrame* frame_ = nullptr;
    WindowJob* job_ = nullptr;  // deleted first: its work uses the data above
};

}  // namespace velkor
