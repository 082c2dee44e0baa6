#pragma once
// TForm_Main, the one main window: a thin view over the project document. It shows the open
// project as grids on the pages of PC_Grids (raw data, scrapbook, one page per result table) and
// as the data graph, spectrum viewer and histogram docked into the pages of PC_Plots; holds the
// actions of the action table with the menus and tool bar pointing to them; reports long work in
// its status bar; and turns grid and graph clicks into selections, statistics and spectra.
// Commands change the project through the document, whose change notices refresh the views.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/action_table.h"
#include "shell/progress_meter.h"
#include "shell/project_document.h"
#include "shell/ui/npa_grid_view.h"

class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimer;

namespace velkor {

class IAbout;
class IDataViewer;
class IHistoViewer;
class ISelectNSSDB;
class ITimelag;
class ISpectrumViewer;
class IViewLog;
class IStabsettings;
class TSettings;
struct StartupWindows;

class TForm_Main : public QMainWindow {
public:
    // document: the program's, which outlives the window. args: the command line without the
    // program name. Runs FormCreate, which uses no other window.
    explicit TForm_Main(ProjectDocument& document, std::vector<std::string> args = {}, QWidget* parent = nullptr);
    ~TForm_Main() override;

    // The settings service and the other start-up windows, once all exist and before the window
    // is first shown; from then on every one of them exists.
    void attachWindows(const StartupWindows& windows, TSettings& settings);

    ProjectDocument& document() { return document_; }

    // ---- project display ----
    void showProject();
    void closeProject();
    void displayGSF();
    // The page of the project's result table of that name shown (made when there is none);
    // raises velkor::Error when the project has no such table.
    void displayNPA(const std::string& name);
    TNPA* activeTable();
    // The table a grid page shows: page 0 the project, page 1 its output table, any other page
    // the result table it was made for, while that is the project's (nullptr otherwise).
    TNPA* pageTable(int page);
    NpaGridView* activeGrid();
    void fillGridFromTable(const TNPA* table, NpaGridView* grid, bool onlySelection);
    // The views bound again to the active page's table, as after a page change.
    void rebindViews();
    void replotDataGraph();
    void showSelectedSpectra();
    void enableProjectActions(bool enable);
    void enableTagActions(bool enable);
    void showSelectionStatus();
    void colorTaggedRecords();
    void dockFormInPage(QWidget* window, QTabWidget* pager, int index);

    // ---- progress in the status bar ----
    void setStatusProgress(bool busy, const std::string& message);
    void stepProgress(int position, int low, int high);
    void setProgressPercent(int percent) { stepProgress(percent, 0, 100); }

    // ---- command line ----
    void handleCommandLineFile();

    // ---- events of the views ----
    void onDatapointSelected(int index, Qt::KeyboardModifiers shiftState);

    // The action of that name (nullptr for none); handlers of other commands are set here. A
    // handler runs guarded: an error it raises is shown (a message naming the command where the
    // error carries no text for the user) and never crosses the event loop; a cancelled run
    // shows nothing.
    QAction* action(std::string_view name) const;
    void setActionHandler(std::string_view name, std::function<void()> handler);
    // Every handler dropped (with the commands objects they hold); the actions do nothing from
    // then on. The end of the program.
    void clearActionHandlers() { handlers_.clear(); }

    // What ends the program after a copied command-line file (default: the event loop's exit(0),
    // without the close query), and what saves the project for the close query (true when the
    // window may close now: false when the save failed, or when it goes on as a job that closes
    // the window once it completed; none set: the window stays open).
    void setProgramEnd(std::function<void()> end) { programEnd_ = std::move(end); }
    void setSaveProject(std::function<bool()> save) { saveProject_ = std::move(save); }
    // What opens the command line's project file, as a job (the program's file commands; none
    // set: the file is not opened).
    void setOpenCommandLineProject(std::function<void(const std::string& file)> open) {
        openCommandLineProject_ = std::move(open);
    }
    // The line the last job's end left in the status bar.
    QLabel* endLinePanel() const { return endLinePanel_; }

    // The controls, for the windows that dock into them and for tests.
    QTabWidget* PC_Grids() const { return PC_Grids_; }
    QTabWidget* PC_Plots() const { return PC_Plots_; }
    NpaGridView* Grid_GSF() const { return Grid_GSF_->grid(); }
    NpaGridView* Grid_NPA() const { return Grid_NPA_->grid(); }
    QLabel* statusPanel(int index) const;
    QProgressBar* progressBar() const { return progressBar_; }
    int lastSelectedRow() const { return _lastSelectedRow; }
    const std::string& removedNPAname() const { return _removedNPAname; }
    std::string versionText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void Timer_ReadparamStrTimer();
    void FormCloseQuery(bool& CanClose);

    void createActions();
    void createMenus();
    void createToolBar();
    void createPages();
    void createStatusBar();
    QAction* menuItemAction(std::string_view actionName, std::string_view caption, std::string_view shortcut,
                            bool visible, int helpContext);
    void fillMenu(QMenu& menu, std::string_view menuCaption, std::string_view submenu,
                  std::span<const MenuItemSpec> items);
    NpaGridFrame* addGridPage(const QString& caption, const QString& gridName);
    void connectGrid(NpaGridView& grid, bool rawData, bool clickHandler);
    NpaGridView* gridOfPage(int page) const;
    NpaGridFrame* frameOfGrid(NpaGridView* grid) const;
    int pageOfTable(const TNPA* table) const;
    void showResultPage(TNPA& table);
    void resultTablesChanged(const ProjectNotice& notice);
    void calibrationReplaced(const ProjectNotice& notice);
    void bindSpectrumViewer(TGSF* gsf);
    void emptyGrids();
    void removeResultPages();
    void runAction(std::string_view name);
    std::string commandCaption(std::string_view name) const;
    void showActionError(const std::string& text) noexcept;
    void onDocumentChange(const ProjectNotice& notice);
    NpaGridView* gridShowing(const TNPA* table) const;
    std::string projectCaption() const;

    // ---- grid and pager events ----
    void Grid_GSFSelectionChanged(const GridRect& selection);
    void Grid_NPASelectionChanged(const GridRect& selection);
    void Grid_NPASelectCell(int column, int row);
    void Grid_GSFClickCell(int column, int row);
    void Grid_GSFDblClickCell(int column, int row);
    void PC_GridsChange(int page);
    void PC_GridsClosePage(int page);
    void PC_GridsTabDblClick(int page);
    void Action4_StabilizationExecute();

    std::vector<std::string> args_;
    ProjectDocument& document_;
    int documentSubscription_ = 0;
    // Private fields of the window, as the views and commands use them.
    int _lastSelectedRow = -1;
    std::string _removedNPAname;
    // The result table each result page was made for: its identity, whatever its name.
    std::map<const QWidget*, const TNPA*> resultPages_;

    // The other start-up windows (not owned), set by attachWindows.
    IAbout* Form_About = nullptr;
    TSettings* Settings = nullptr;
    IDataViewer* Form_Dataviewer = nullptr;
    IHistoViewer* Form_HistoViewer = nullptr;
    ISpectrumViewer* Form_SpectrumViewer = nullptr;
    IViewLog* Form_ViewLog = nullptr;
    ISelectNSSDB* Form_SelectNSSDB = nullptr;
    ITimelag* Form_Timelag = nullptr;
    IStabsettings* Form_Stabsettings = nullptr;

    std::map<std::string, QAction*, std::less<>> actions_;
    std::map<std::string, std::function<void()>, std::less<>> handlers_;
    QMenu* Popup_Gridactions = nullptr;
    QSplitter* splitter_ = nullptr;
    QTabWidget* PC_Plots_ = nullptr;
    QTabWidget* PC_Grids_ = nullptr;
    NpaGridFrame* Grid_GSF_ = nullptr;
    NpaGridFrame* Grid_NPA_ = nullptr;
    std::vector<QLabel*> statusPanels_;
    QStackedWidget* progressPanel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    ProgressMeter progress_;
    QTimer* Timer_ReadparamStr = nullptr;
    bool shown_ = false;
    bool gridLocked_ = false;
    std::function<void()> programEnd_;
    std::function<bool()> saveProject_;
    std::function<void(const std::string&)> openCommandLineProject_;
    QLabel* endLinePanel_ = nullptr;
};

}  // namespace velkor
