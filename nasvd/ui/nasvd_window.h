#pragma once
// The NASVD tool's one window: a view over NasvdSession. The long steps (run, effective order,
// reconstruction, store) run as the window's job with their progress in the status bar; a step
// reads the controls when it starts and the window draws what the session holds when it ends.

#include <QMainWindow>
#include <functional>
#include <memory>

#include "nasvd/nasvd_command_line.h"
#include "nasvd/nasvd_session.h"
#include "platform/window_job.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace velkor {

class ChartView;
class ScatterMapWidget;

class TForm_TesterSVD : public QMainWindow {
public:
    explicit TForm_TesterSVD(NasvdCommandLine commandLine = NasvdCommandLine(), QWidget* parent = nullptr);
    ~TForm_TesterSVD() override;

    const NasvdSession& session() const { return *session_; }
    // Not while a step runs (waitForSteps first).
    int exitCode() const { return commandLine_.exitCode(); }
    // A step is running on the worker thread.
    bool isBusy() const { return busy_; }
    // Asks a running step to stop and waits until its thread has ended; a store that is under
    // way ends first, and its result counts for the exit code.
    void waitForSteps();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using Step = WindowJob::Work;
    using StepEnd = WindowJob::Ended;

    void FormCreate();
    QWidget* makeInfoPage();
    QWidget* makeSvdPage();
    QWidget* makeScoresPage();
    QWidget* makeEffectiveOrderPage();
    QWidget* makeReconstructPage();
    QWidget* makeStorePage();

    void FileEdit_GSFButtonClick();
    void Btn_RunSVDClick();
    void Btn_PlotClick();
    void Combo_ZChange();
    void Spinedit_PointsizeChange();
    void Btn_EffOrderClick();
    void Btn_ReconstructClick();
    void TrackBar_RecChange();
    void Btn_StoreGSFClick();

    void runNASVD(const std::string& file, const NasvdRunSettings& settings);
    void plotScores();
    void computeEffectiveOrder(float threshold);
    void reconstructSpectra(int terms);

    void showEigenvectors();
    void fillScoreChoices();
    void clearResultViews();
    void addMemoLine(const QString& line);

    // Runs step as the window's job; end runs on this thread afterwards, after the job has shown
    // a failure's error.
    void startStep(const QString& title, Step step, StepEnd end);
    void updateControls();

    NasvdCommandLine commandLine_;
    std::unique_ptr<NasvdSession> session_;
    bool fileLocked_ = false;
    bool busy_ = false;

    QTabWidget* Pager1 = nullptr;
    QPlainTextEdit* Memo_SVD = nullptr;
    QProgressBar* progress_ = nullptr;

    QLineEdit* FileEdit_GSF = nullptr;
    QToolButton* FileEdit_GSFButton = nullptr;

    QSpinBox* Edit_svdLLD = nullptr;
    QSpinBox* edit_svdULD = nullptr;
    QSpinBox* edit_EigenVectors = nullptr;
    QSpinBox* edit_SumSpectra = nullptr;
    QPushButton* Btn_RunSVD = nullptr;
    ChartView* Chart1 = nullptr;
    QListWidget* Chart1Legend = nullptr;

    ScatterMapWidget* Chart_Rn = nullptr;
    QComboBox* Combo_X = nullptr;
    QComboBox* Combo_Y = nullptr;
    QComboBox* Combo_Z = nullptr;
    QDoubleSpinBox* Edit_Zmin = nullptr;
    QDoubleSpinBox* Edit_zmax = nullptr;
    QComboBox* CB_MinMax = nullptr;
    QPushButton* Btn_Plot = nullptr;
    QSpinBox* Spinedit_Pointsize = nullptr;

    QDoubleSpinBox* Edit_Threshold = nullptr;
    QPushButton* Btn_EffOrder = nullptr;
    ChartView* Chart_EffOrder = nullptr;

    QSpinBox* Edit_EvsToStore = nullptr;
    QPushButton* Btn_Reconstruct = nullptr;
    ChartView* Chart_Reconstructed = nullptr;
    QLineSeries* Series_GSF = nullptr;
    QLineSeries* Series_Rec = nullptr;
    QSlider* TrackBar_Rec = nullptr;
    QLabel* TrackBar_RecLabel = nullptr;

    QPushButton* Btn_StoreGSF = nullptr;
    QCheckBox* CB_SaveSVDdata = nullptr;

    // Deleted first in the destructor: it stops and waits for a running step before the session goes.
    WindowJob* job_ = nullptr;
};

}  // namespace velkor
