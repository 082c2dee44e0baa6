#pragma once
// TForm_ImportJSON: builds a new project from kDAQ JSON acquisition files read by the main
// program itself. The user collects the files (each shown with the detector of its calibration
// record) and presses "&Go Import!". The calibration comes from the files' own record or, when
// none holds one, from an NCF file the user picks. The files are converted, listed and
// synchronised on a worker thread, the user chooses the project's columns in the layout dialog
// (on this window's thread), then the format's build (its row of import/import_formats.h, with
// the check boxes and the choice as its options) goes on from the converted files: the rows are
// pasted and the spectra re-stabilised on the worker. The dialog then closes with OK and the
// caller takes the project with getGSF.
//
// "Stop" during a run ends it: no project, the scratch files go, the dialog stays open.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/progress.h"
#include "import/import_warnings.h"
#include "import/import_formats.h"
#include "import/import_preparation.h"
#include "import/kdaq_json_import.h"
#include "import/ui/import_dialog.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace velkor {

class WindowJob;

class TForm_ImportJSON : public TImportForm {
public:
    explicit TForm_ImportJSON(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_ImportJSON() override;

    // Default: the project data layout dialog, shown modally.
    void setLayoutChooser(KdaqLayoutChooser chooser) { chooseLayout_ = std::move(chooser); }
    // Appends files to the list, as the open dialog does.
    void addFiles(const std::vector<std::string>& files);
    bool isWorking() const { return _isWorking; }
    // A run is under way or, after "Stop", still winding down.
    bool isRunning() const { return run_ != nullptr; }
    const std::vector<KdaqJsonFile>& gridArray() const { return gridArray_; }

    // The controls' handlers.
    void Btn_SelectJSONClick();
    void Btn_RemoveClick();
    void grid1ClickCell(int row);
    void loadJsons();
    void Btn_CancelCloseClick();
    void reject() override;

    QPushButton& Btn_SelectJSON() const { return *selectJson_; }
    QPushButton& Btn_Remove() const { return *remove_; }
    QTableWidget& grid1() const { return *grid_; }
    QPlainTextEdit& ncfinfo() const { return *ncfinfo_; }
    QCheckBox& CB_StabSpectrum() const { return *stabSpectrum_; }
    QCheckBox& CB_SkipPaused() const { return *skipPaused_; }
    QCheckBox& CB_SkipSampleRecords() const { return *skipSample_; }
    QLabel& Label2() const { return *label2_; }
    QProgressBar& Progress1() const { return *progress_; }
    QPushButton& Btn_Import() const { return *import_; }
    QPushButton& Btn_CancelClose() const { return *cancelClose_; }

private:
    void buildControls();
    void rebuildGrid();
    void setControls();
    std::unique_ptr<TGammaTools> runCalibration();
    void startRun(std::unique_ptr<TGammaTools> calibration);
    void layoutStep();
    void finishRun();
    bool runEnded(bool completed);
    void endRun();
    void showProgress(int percentage);
    std::optional<TStringList> showLayoutDialog(const NdlKindList& kinds);

    std::vector<KdaqJsonFile> gridArray_;
    std::string _ncfFilename;
    bool _isWorking = false;
    bool _conversionCompleted = false;
    std::shared_ptr<KdaqJsonImportPreparation> run_;
    ImportRequest request_;  // the run's: the files, the calibration file, the options, run_
    std::unique_ptr<TGSF> built_;
    ImportWarnings warnings_;
    KdaqLayoutChooser chooseLayout_;

    QPushButton* selectJson_ = nullptr;
    QPushButton* remove_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPlainTextEdit* ncfinfo_ = nullptr;
    QCheckBox* stabSpectrum_ = nullptr;
    QCheckBox* skipPaused_ = nullptr;
    QCheckBox* skipSample_ = nullptr;
    QLabel* label2_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* cancelClose_ = nullptr;
    WindowJob* job_ = nullptr;  // deleted first: its work uses run_, built_ and warnings_
};

}  // namespace velkor
