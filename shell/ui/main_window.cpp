#include "shell/ui/main_window.h"

#include <QHeaderView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "base/date_time.h"
#include "base/dialogs.h"
#include "base/error.h"
#include "base/file_io.h"
#include "base/number_text.h"
#include "base/progress.h"
#include "base/stored_name.h"
#include "base/string_list.h"
#include "platform/form_helpers.h"
#include "platform/ramp_color.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "processing/ui/about_box.h"
#include "processing/ui/select_nssdb.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/timelag_dialog.h"
#include "processing/ui/stab_settings.h"
#include "processing/ui/view_log.h"
#include "shell/command_line.h"
#include "forms/settings.h"
#include "shell/selection_statistics.h"
#include "shell/ui/data_graph.h"
#include "shell/ui/histogram_view.h"
#include "shell/ui/startup_window_set.h"

namespace velkor {
namespace {

constexpr int kPlotPoints = 500000;
constexpr int kSpectrumPage = 1;
constexpr int kTimerInterval = 500;

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

TForm_Main::TForm_Main(ProjectDocument& document, std::vector<std::string> args, QWidget* parent)
    : QMainWindow(parent), args_(std::move(args)), document_(document) {
    programEnd_ = [] { QCoreApplication::exit(0); };
    FormCreate();
}

TForm_Main::~TForm_Main() {
    WindowJob::setEndLineSink({});
    document_.unsubscribe(documentSubscription_);
    // The program closes the project before its windows go; windows that outlive this one must
    // not reach a project through the settings all the same. No settings when the program's
    // start failed before the windows were attached.
    if (Settings) Settings->setGSF(nullptr);
    emptyGrids();
    // The docked views belong to the registry: hand them back before the pages go.
    for (QTabWidget* pager : {PC_Plots_})
        for (int i = 0; i < pager->count(); ++i)
            for (QWidget* child : pager->widget(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->inherits("QDialog")) child->setParent(nullptr);
}

void TForm_Main::FormCreate() {
    setObjectName("Form_Main");
    setProperty("helpKeyword", "user interface");
    setProperty("helpContext", 1000);
    resize(1200, 800);
    createActions();
    createMenus();
    createToolBar();
    createPages();
    createStatusBar();
    document_.clearChanged();
    PC_Grids_->setCurrentIndex(0);
    enableProjectActions(false);
    Timer_ReadparamStr = new QTimer(this);
    Timer_ReadparamStr->setObjectName("Timer_ReadparamStr");
    Timer_ReadparamStr->setInterval(kTimerInterval);
    Timer_ReadparamStr->setSingleShot(true);
    connect(Timer_ReadparamStr, &QTimer::timeout, this, [this] { Timer_ReadparamStrTimer(); });
    documentSubscription_ = document_.subscribe([this](const ProjectNotice& n) { onDocumentChange(n); });
}

void TForm_Main::attachWindows(const StartupWindows& windows, TSettings& settings) {
    Form_About = windows.Form_About;
    Settings = &settings;
    Form_Dataviewer = windows.Form_Dataviewer;
    Form_HistoViewer = windows.Form_HistoViewer;
    Form_SpectrumViewer = windows.Form_SpectrumViewer;
    Form_ViewLog = windows.Form_ViewLog;
    Form_SelectNSSDB = windows.Form_SelectNSSDB;
    Form_SelectNSSDB->setProjectEdits(&document_);
    Form_SpectrumViewer->setProjectEdits(&document_);
    Form_Timelag = windows.Form_Timelag;
    Form_Stabsettings = windows.Form_Stabsettings;
    Form_Stabsettings->setProjectEdits(&document_);
    Form_SpectrumViewer->setViewLog(Form_ViewLog);
}

// ---------------------------------------------------------------- actions, menus, tool bar

void TForm_Main::createActions() {
    for (const ActionSpec& entry : actionTable()) {
        auto* a = new QAction(qs(entry.caption), this);
        a->setObjectName(qs(entry.name));
        a->setProperty("tag", entry.tag);
        a->setProperty("actionList", qs(entry.list));
        if (entry.helpContext) a->setProperty("helpContext", entry.helpContext);
        if (!entry.shortcut.empty()) a->setShortcut(QKeySequence(qs(entry.shortcut)));
        if (!entry.hint.empty()) a->setToolTip(qs(entry.hint));
        a->setEnabled(entry.enabledAtDesign);
        const std::string name(entry.name);
        connect(a, &QAction::triggered, this, [this, name] { runAction(name); });
        actions_.emplace(name, a);
        addAction(a);  // shortcuts of actions without menu item work too
        if (entry.hasHandler)
            handlers_.emplace(name,
                              [caption = std::string(entry.caption)] { showInfo(caption + ": not available yet"); });
    }
    handlers_["Action1_Exit"] = [this] { close(); };
    handlers_["Action4_Stabilization"] = [this] { Action4_StabilizationExecute(); };
    handlers_["Action3_ToggleView"] = [this] {
        PC_Plots_->setCurrentIndex((PC_Plots_->currentIndex() + 1) % 3);
        showSelectedSpectra();
    };
}

QAction* TForm_Main::action(std::string_view name) const {
    const auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

void TForm_Main::setActionHandler(std::string_view name, std::function<void()> handler) {
    handlers_[std::string(name)] = std::move(handler);
}

void TForm_Main::runAction(std::string_view name) {
    const auto found = handlers_.find(name);
    if (found == handlers_.end() || !found->second) return;
    // A copy: a handler may set the handlers again while it runs.
    const std::function<void()> handler = found->second;
    try {
        handler();
    } catch (const Cancelled&) {
        // Stopped by the user: nothing to report.
    } catch (const Error& e) {
        showActionError(e.what());
    } catch (const std::exception& e) {
        showActionError(commandCaption(name) + " failed: " + e.what());
    } catch (...) {
        showActionError(commandCaption(name) + " failed: an unexpected error occurred.");
    }
}

// The command as its action names it, without the accelerator mark and the trailing dots.
std::string TForm_Main::commandCaption(std::string_view name) const {
    const QAction* a = action(name);
    std::string caption = a ? a->text().remove('&').toStdString() : std::string(name);
    while (!caption.empty() && (caption.back() == '.' || caption.back() == ' ')) caption.pop_back();
    return caption;
}

void TForm_Main::showActionError(const std::string& text) noexcept {
    try {
        ui().showError(text);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// A menu item or button with its own text, shortcut or visibility: a proxy that triggers the action
// and follows its enabled state.
QAction* TForm_Main::menuItemAction(std::string_view actionName, std::string_view caption, std::string_view shortcut,
                                    bool visible, int helpContext) {
    QAction* target = action(actionName);
    if (!target) throw Error("No action " + std::string(actionName));
    if (caption.empty() && shortcut.empty() && visible && helpContext == 0) return target;
    auto* proxy = new QAction(caption.empty() ? target->text() : qs(caption), this);
    proxy->setObjectName(target->objectName() + "_Item");
    proxy->setToolTip(target->toolTip());
    proxy->setVisible(visible);
    proxy->setEnabled(target->isEnabled());
    if (helpContext) proxy->setProperty("helpContext", helpContext);
    if (!shortcut.empty()) {
        proxy->setShortcut(QKeySequence(qs(shortcut)));
        addAction(proxy);
    }
    connect(proxy, &QAction::triggered, target, &QAction::trigger);
    connect(target, &QAction::changed, proxy, [proxy, target] { proxy->setEnabled(target->isEnabled()); });
    return proxy;
}

void TForm_Main::fillMenu(QMenu& menu, std::string_view menuCaption, std::string_view submenu,
                          std::span<const MenuItemSpec> items) {
    for (const MenuItemSpec& item : items) {
        if (item.menu != menuCaption || item.submenu != submenu) continue;
        switch (item.kind) {
            case MenuItemKind::Action:
                menu.addAction(
                    menuItemAction(item.action, item.caption, item.shortcut, item.visible, item.helpContext));
                break;
            case MenuItemKind::Heading: menu.addAction(qs(item.caption))->setEnabled(false); break;
            case MenuItemKind::Separator: menu.addSeparator(); break;
            case MenuItemKind::Submenu:
                fillMenu(*menu.addMenu(qs(item.caption)), menuCaption, item.caption, items);
                break;
        }
    }
}

void TForm_Main::createMenus() {
    for (const MenuSpec& entry : mainMenus()) {
        QMenu* menu = menuBar()->addMenu(qs(entry.caption));
        menu->menuAction()->setVisible(entry.visible);
        fillMenu(*menu, entry.caption, {}, mainMenuItems());
    }
    Popup_Gridactions = new QMenu(this);
    Popup_Gridactions->setObjectName("Popup_Gridactions");
    for (const MenuItemSpec& item : gridPopupItems()) {
        // The pop-up's F2 works on the grid that has the focus; the item shows it.
        QAction* a = action(item.action);
        if (item.shortcut.empty()) {
            Popup_Gridactions->addAction(a);
            continue;
        }
        auto* shown = new QAction(a->text(), Popup_Gridactions);
        shown->setShortcut(QKeySequence(qs(item.shortcut)));
        shown->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        shown->setObjectName(a->objectName() + "_Item");
        connect(shown, &QAction::triggered, a, &QAction::trigger);
        Popup_Gridactions->addAction(shown);
    }
}

void TForm_Main::createToolBar() {
    QToolBar* bar = addToolBar("File && Edit");
    bar->setObjectName("AdvToolBar2");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const ToolButtonSpec& entry : toolBarButtons()) {
        QAction* a = menuItemAction(entry.action, entry.caption, {}, true, 0);
        if (!entry.hint.empty()) a->setToolTip(qs(entry.hint));
        bar->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
            button->setMinimumHeight(48);
            button->setMinimumWidth(72);
        }
    }
}

// ---------------------------------------------------------------- pages and status bar

NpaGridFrame* TForm_Main::addGridPage(const QString& caption, const QString& gridName) {
    auto* page = new QWidget(PC_Grids_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* frame = new NpaGridFrame(gridName, page);
    layout->addWidget(frame);
    NpaGridView* grid = frame->grid();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& at) { Popup_Gridactions->popup(grid->viewport()->mapToGlobal(at)); });
    for (QAction* a : Popup_Gridactions->actions())
        if (a->shortcutContext() == Qt::WidgetWithChildrenShortcut) grid->addAction(a);
    PC_Grids_->addTab(page, caption);
    return frame;
}

void TForm_Main::createPages() {
    splitter_ = new QSplitter(Qt::Vertical, this);
    splitter_->setObjectName("Panel1");
    PC_Plots_ = new QTabWidget(splitter_);
    PC_Plots_->setObjectName("PC_Plots");
    for (const char* caption : {"XYZ", "Spectrum", "Histogram"}) {
        auto* page = new QWidget(PC_Plots_);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        PC_Plots_->addTab(page, caption);
    }
    PC_Plots_->widget(0)->setObjectName("Page_XYZ");
    PC_Plots_->widget(1)->setObjectName("Page_Spectrum");
    PC_Plots_->widget(2)->setObjectName("Page_Histogram");
    PC_Grids_ = new QTabWidget(splitter_);
    PC_Grids_->setObjectName("PC_Grids");
    PC_Grids_->setTabsClosable(true);
    PC_Grids_->setUsesScrollButtons(true);
    Grid_GSF_ = addGridPage("Raw data", "Grid_GSF");
    Grid_NPA_ = addGridPage("Scrapbook", "Grid_NPA");
    PC_Grids_->widget(0)->setObjectName("Page0");
    PC_Grids_->widget(1)->setObjectName("Page1");
    Grid_GSF_->grid()->setToolTip("Raw data column");
    Grid_NPA_->grid()->setToolTip("Processed data column");
    for (int page : {0, 1}) PC_Grids_->tabBar()->setTabButton(page, QTabBar::RightSide, nullptr);
    connectGrid(*Grid_GSF_->grid(), true, true);
    connectGrid(*Grid_NPA_->grid(), false, true);
    connect(PC_Grids_, &QTabWidget::currentChanged, this, [this](int page) { PC_GridsChange(page); });
    connect(PC_Grids_, &QTabWidget::tabCloseRequested, this, [this](int page) { PC_GridsClosePage(page); });
    connect(PC_Grids_, &QTabWidget::tabBarDoubleClicked, this, [this](int page) { PC_GridsTabDblClick(page); });
    splitter_->addWidget(PC_Plots_);
    splitter_->addWidget(PC_Grids_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setSizes({height() - 201, 201});
    setCentralWidget(splitter_);
}

void TForm_Main::connectGrid(NpaGridView& grid, bool rawData, bool clickHandler) {
    grid.onSelectionChanged([this, rawData](const GridRect& r) {
        if (rawData) Grid_GSFSelectionChanged(r);
        else Grid_NPASelectionChanged(r);
    });
    if (!rawData) grid.onSelectCell([this](int column, int row) { Grid_NPASelectCell(column, row); });
    if (clickHandler) grid.onCellClicked([this](int column, int row) { Grid_GSFClickCell(column, row); });
    grid.onCellDoubleClicked([this](int column, int row) { Grid_GSFDblClickCell(column, row); });
}

void TForm_Main::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("Statusbar1");
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QString("StatusPanel%1").arg(i));
        statusPanels_.push_back(panel);
    }
    statusPanels_[0]->setFixedWidth(200);
    statusPanels_[2]->setFixedWidth(0);
    progressPanel_ = new QStackedWidget(bar);
    progressPanel_->setObjectName("StatusPanel3");
    auto* banner = new QLabel("<b><font color=\"white\">VELKOR</font></b>", progressPanel_);
    banner->setObjectName("Label_Banner");
    banner->setAlignment(Qt::AlignCenter);
    banner->setAutoFillBackground(true);
    QPalette p = banner->palette();
    p.setColor(QPalette::Window, QColor(0x2B, 0x4A, 0x6F));
    banner->setPalette(p);
    progressBar_ = new QProgressBar(progressPanel_);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressPanel_->addWidget(banner);
    progressPanel_->addWidget(progressBar_);
    progressPanel_->setFixedWidth(80);
    bar->addWidget(statusPanels_[0]);
    bar->addWidget(statusPanels_[1]);
    bar->addWidget(statusPanels_[2]);
    // How the last job ended, for as long as nothing else ended since.
    endLinePanel_ = new QLabel(bar);
    endLinePanel_->setObjectName("StatusPanel_JobEnd");
    bar->addWidget(endLinePanel_, 1);
    bar->addPermanentWidget(progressPanel_);
    WindowJob::setEndLineSink([this](const std::string& line) { endLinePanel_->setText(qs(line)); });
    showSelectionStatus();
}

QLabel* TForm_Main::statusPanel(int index) const {
    return index >= 0 && index < static_cast<int>(statusPanels_.size()) ? statusPanels_[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

void TForm_Main::setStatusProgress(bool busy, const std::string& message) {
    statusPanels_[2]->setFixedWidth(busy ? 150 : 0);
    statusPanels_[2]->setText(busy ? qs(message) : QString());
    progressPanel_->setCurrentIndex(busy ? 1 : 0);
    progress_.reset();
    progressBar_->setValue(0);
    statusBar()->repaint();
}

void TForm_Main::stepProgress(int position, int low, int high) {
    if (!progress_.step(position, low, high)) return;
    progressBar_->setValue(progress_.percent());
    statusBar()->repaint();
}

// ---------------------------------------------------------------- start, command line, close

std::string TForm_Main::versionText() const { return Form_About->getVersionString(); }

void TForm_Main::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    keepOnScreenWhenShown(*this);
    FormShow();
}

void TForm_Main::FormShow() {
    setWindowTitle(qs("VELKOR (" + versionText() + ")"));
    setShowHints(*this, Settings->showHints());
    statusPanels_[1]->setText(qs(Settings->getUnitsAsString()));
    Timer_ReadparamStr->start();
}

void TForm_Main::Timer_ReadparamStrTimer() {
    Timer_ReadparamStr->stop();
    handleCommandLineFile();
}

void TForm_Main::handleCommandLineFile() {
    const CommandLineFileKind kind = commandLineFileKind(args_);
    if (kind == CommandLineFileKind::None) return;
    const std::string& file = args_.front();
    if (kind == CommandLineFileKind::Project) {
        // Read as a job by the file commands, never here on the window's thread.
        if (openCommandLineProject_) openCommandLineProject_(file);
        return;
    }
    const UploadResult result = uploadCommandLineFile(file, kind);
    showInfo(result.message);
    programEnd_();
}

void TForm_Main::closeEvent(QCloseEvent* event) {
    // A job of the program's own panel works on the project: the window stays until it is
    // stopped, and the panel says so.
    for (JobPanel* panel : findChildren<JobPanel*>())
        if (panel->refuseClose()) {
            event->ignore();
            return;
        }
    bool canClose = true;
    FormCloseQuery(canClose);
    if (canClose) QMainWindow::closeEvent(event);
    else event->ignore();
}

void TForm_Main::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    if (!document_.isChanged()) return;
    switch (confirmYesNoCancel("Save data before exiting?")) {
        case YesNoCancel::Cancel: CanClose = false; break;
        case YesNoCancel::Yes:
            // Closing after a failed save would lose the changes. Without a save (the program's
            // file commands always set theirs) the window stays.
            CanClose = saveProject_ && saveProject_();
            break;
        case YesNoCancel::No: break;
    }
}

// ---------------------------------------------------------------- showing and closing a project

std::string TForm_Main::projectCaption() const {
    const TGSF* gsf = document_.gsf();
    return "VELKOR (" + versionText() + ") - [" + extractFileName(gsf->fileName()) + "]" + " - Detector ID [" +
           gsf->getDetectorID() + "]";
}

void TForm_Main::showProject() {
    TGSF* gsf = document_.gsf();
    if (!gsf) return;
    _lastSelectedRow = -1;
    Form_Dataviewer->setNPA(gsf, "", true);
    Form_Dataviewer->setDatapointSelectedEvent(
        [this](int index, Qt::KeyboardModifiers shift) { onDatapointSelected(index, shift); });
    Form_HistoViewer->setNPA(gsf, "");
    displayGSF();
    displayNPA("");
    for (const std::string& name : gsf->getOutputEXdescriptors()) displayNPA(name);
    PC_Grids_->setCurrentIndex(0);
    Form_ViewLog->setGSF(gsf);
    Form_SelectNSSDB->setGSF(gsf);
    bindSpectrumViewer(gsf);
    setWindowTitle(qs(projectCaption()));
    dockFormInPage(Form_Dataviewer->widget(), PC_Plots_, 0);
    dockFormInPage(Form_SpectrumViewer->widget(), PC_Plots_, 1);
    dockFormInPage(Form_HistoViewer->widget(), PC_Plots_, 2);
    enableProjectActions(true);
    showSelectedSpectra();
}

// The viewer shows the project read-only; its fit drivers fit into the project's fit-result record
// and its calibration's workspace, so the program binds them to the project it holds.
void TForm_Main::bindSpectrumViewer(TGSF* gsf) {
    try {
        Form_SpectrumViewer->fitDrivers().setProject(gsf);
    } catch (const std::exception& e) {
        ui().showError(e.what());  // the fit log of the previous project could not be written
    }
    Form_SpectrumViewer->SetGSF(gsf);
}

void TForm_Main::closeProject() {
    if (!document_.hasProject()) return;
    // The views let go of the project before it is freed.
    Form_ViewLog->setGSF(nullptr);
    Settings->setGSF(nullptr);
    bindSpectrumViewer(nullptr);
    Form_Dataviewer->setNPA(nullptr, "Data input", true);
    Form_Dataviewer->setDatapointSelectedEvent({});
    Form_HistoViewer->setNPA(nullptr, "Histo viewer");
    Form_SelectNSSDB->setGSF(nullptr);
    Form_Timelag->setNPA(nullptr);
    emptyGrids();
    removeResultPages();
    document_.close();
    setWindowTitle(qs("VELKOR (" + versionText() + ")"));
    enableProjectActions(false);
}

void TForm_Main::removeResultPages() {
    // Quietly: a page change would bind the views to a table that is about to go.
    const QSignalBlocker quiet(PC_Grids_);
    PC_Grids_->setCurrentIndex(0);
    while (PC_Grids_->count() > 2) {
        QWidget* page = PC_Grids_->widget(2);
        gridOfPage(2)->setTable(nullptr);
        PC_Grids_->removeTab(2);
        resultPages_.erase(page);
        delete page;
    }
}

void TForm_Main::emptyGrids() {
    for (NpaGridView* grid : {Grid_GSF(), Grid_NPA()}) grid->setTable(nullptr);
    for (int page = 2; page < PC_Grids_->count(); ++page) gridOfPage(page)->setTable(nullptr);
}

void TForm_Main::displayGSF() {
    TGSF* gsf = document_.gsf();
    if (!gsf) return;
    BusyCursor busy;
    gridLocked_ = true;
    Grid_GSF()->setTable(gsf);
    gridLocked_ = false;
    Grid_GSF()->selectRect({0, 1, 0, 1});
}

int TForm_Main::pageOfTable(const TNPA* table) const {
    if (!table) return -1;
    for (int page = 2; page < PC_Grids_->count(); ++page)
        if (const auto found = resultPages_.find(PC_Grids_->widget(page));
            found != resultPages_.end() && found->second == table)
            return page;
    return -1;
}

void TForm_Main::displayNPA(const std::string& name) {
    TGSF* gsf = document_.gsf();
    if (!gsf) return;
    BusyCursor busy;
    if (name.empty()) {
        Grid_NPA()->setTable(&gsf->getOutput());
        return;
    }
    TNPA* table = gsf->getOutputEX(name);
    if (!table) throw Error("Non existing NPA file in displayNPA");
    showResultPage(*table);
}

// The page made for the table, or a new one named after it.
void TForm_Main::showResultPage(TNPA& table) {
    NpaGridView* grid = nullptr;
    if (const int page = pageOfTable(&table); page >= 0) {
        PC_Grids_->setTabVisible(page, true);
        grid = gridOfPage(page);
    } else {
        const std::string name = document_.resultTableName(&table);
        grid = addGridPage(qs(name), qs("Grid_" + name))->grid();
        connectGrid(*grid, false, false);
        resultPages_[PC_Grids_->widget(PC_Grids_->count() - 1)] = &table;
    }
    grid->setTable(&table);
}

NpaGridView* TForm_Main::gridOfPage(int page) const {
    QWidget* widget = PC_Grids_->widget(page);
    if (!widget) return nullptr;
    const QList<NpaGridView*> grids = widget->findChildren<NpaGridView*>();
    return grids.isEmpty() ? nullptr : grids.back();
}

NpaGridFrame* TForm_Main::frameOfGrid(NpaGridView* grid) const {
    return grid ? dynamic_cast<NpaGridFrame*>(grid->parentWidget()) : nullptr;
}

TNPA* TForm_Main::pageTable(int page) {
    TGSF* gsf = document_.gsf();
    if (!gsf || page < 0) return nullptr;
    if (page == 0) return gsf;
    if (page == 1) return &gsf->getOutput();
    const auto found = resultPages_.find(PC_Grids_->widget(page));
    return found == resultPages_.end() ? nullptr : document_.resultTable(found->second);
}

TNPA* TForm_Main::activeTable() { return pageTable(PC_Grids_->currentIndex()); }

NpaGridView* TForm_Main::activeGrid() { return gridOfPage(PC_Grids_->currentIndex()); }

void TForm_Main::fillGridFromTable(const TNPA* table, NpaGridView* grid, bool onlySelection) {
    if (!grid) return;
    BusyCursor busy;
    if (grid->table() != table) grid->setTable(table);
    else if (onlySelection) grid->viewport()->update();
    else grid->gridModel().refresh();
}

void TForm_Main::rebindViews() { PC_GridsChange(PC_Grids_->currentIndex()); }

void TForm_Main::replotDataGraph() {
    // The graph is re-plotted whenever it is bound, whichever plot page is shown.
    if (document_.hasProject()) Form_Dataviewer->plot(kPlotPoints);
}

void TForm_Main::showSelectedSpectra() {
    TGSF* gsf = document_.gsf();
    if (!gsf || gridLocked_ || gsf->rows() == 0) return;
    const GridRect r = Grid_GSF()->selectionRect();
    const int first = r.top < 1 ? 1 : r.top;
    const int count = r.top < 1 ? 1 : r.bottom - r.top + 1;
    if (PC_Plots_->currentIndex() == kSpectrumPage) Form_SpectrumViewer->SetActiveSpectrum(first - 1, count, "");
}

void TForm_Main::enableProjectActions(bool enable) {
    for (auto& [name, a] : actions_)
        a->setEnabled(projectActionEnabled(a->property("tag").toInt(), enable, a->isEnabled()));
}

void TForm_Main::enableTagActions(bool enable) {
    for (const char* name :
         {"Action2_TagSelection", "Action2_ClearSelection", "Action2_DeleteTagged", "Action2_ClearAll"})
        action(name)->setEnabled(enable);
}

void TForm_Main::showSelectionStatus() {
    NpaGridView* grid = activeGrid();
    const GridRect r = grid ? grid->selectionRect() : GridRect{};
    const bool range = hasRangeSelection(r);
    QLabel* panel = statusPanels_[0];
    panel->setText(qs(selectionStatusText(r)));
    panel->setStyleSheet(range ? "QLabel { background: #404040; color: white; padding-left: 4px; }"
                               : "QLabel { padding-left: 4px; }");
    if (NpaGridFrame* frame = frameOfGrid(grid))
        frame->setBorderColor(range ? NpaGridFrame::kSelectionBorder : NpaGridFrame::kIdleBorder);
}

void TForm_Main::colorTaggedRecords() {
    NpaGridView* grid = activeGrid();
    if (!grid) return;
    BusyCursor busy;
    grid->gridModel().setTaggedRowColor(QColor(toQRgb(Settings->getTagColor())));
}

void TForm_Main::dockFormInPage(QWidget* window, QTabWidget* pager, int index) {
    if (!window || !pager || index < 0 || index >= pager->count()) return;
    QWidget* page = pager->widget(index);
    // A window docked there before stays as it is: hidden and shown again, it would be laid out
    // and drawn anew.
    if (window->parentWidget() == page && !window->isHidden()) return;
    window->hide();
    window->setParent(page, Qt::Widget);
    if (QLayout* layout = page->layout(); layout && layout->indexOf(window) < 0) layout->addWidget(window);
    window->show();
}

// ---------------------------------------------------------------- notices of the document

NpaGridView* TForm_Main::gridShowing(const TNPA* table) const {
    for (int page = 0; page < PC_Grids_->count(); ++page)
        if (NpaGridView* grid = gridOfPage(page); grid && grid->table() == table) return grid;
    return nullptr;
}

// The grids, the status bar's selection, the data graph and the spectrum viewer follow the
// project's changes here; no command calls them for a change it made.
void TForm_Main::onDocumentChange(const ProjectNotice& notice) {
    NpaGridView* grid = notice.table ? gridShowing(notice.table) : nullptr;
    switch (notice.change) {
        case ProjectChange::Rows:
        case ProjectChange::Columns:
        case ProjectChange::Values:
            if (grid) {
                const int columnsBefore = grid->horizontalHeader()->count();  // the columns it showed
                grid->gridModel().refresh();
                // Added columns get widths their values fit, as the table's columns got when it was
                // shown; the others keep theirs.
                if (notice.change == ProjectChange::Columns) grid->fitColumnWidths(columnsBefore);
            }
            // A refilled grid has no selection left; the status bar must not name the old one.
            showSelectionStatus();
            // The views take the new columns of the table they show.
            if (notice.change == ProjectChange::Columns && notice.table && notice.table == activeTable()) rebindViews();
            replotDataGraph();
            // Other records, or other spectra, under the raw data's selection.
            if (notice.change != ProjectChange::Columns && notice.table && notice.table == document_.gsf())
                showSelectedSpectra();
            break;
        case ProjectChange::Tags:
            if (grid) grid->gridModel().refreshTags();
            replotDataGraph();
            break;
        case ProjectChange::Opened:
            // Pages of a project adopted in place of another would show tables that are gone.
            removeResultPages();
            showProject();
            break;
        case ProjectChange::Tables: resultTablesChanged(notice); break;
        case ProjectChange::Calibration:
            if (notice.previous) calibrationReplaced(notice);
            break;
        case ProjectChange::Units:
            // Every table but the raw data holds concentrations.
            for (int page = 1; page < PC_Grids_->count(); ++page)
                if (NpaGridView* shown = gridOfPage(page); shown && shown->table()) shown->gridModel().refresh();
            break;
        default: break;
    }
}

// A new calibration came with a new output table: the grid and the views let go of the old one,
// and the spectrum viewer and the caption (the detector) take the new calibration.
void TForm_Main::calibrationReplaced(const ProjectNotice& notice) {
    TGSF* gsf = document_.gsf();
    if (!gsf) return;
    for (int page = 0; page < PC_Grids_->count(); ++page)
        if (NpaGridView* grid = gridOfPage(page); grid && grid->table() == notice.previous)
            grid->setTable(&gsf->getOutput());
    bindSpectrumViewer(gsf);
    setWindowTitle(qs(projectCaption()));
    showSelectionStatus();
    rebindViews();
    showSelectedSpectra();
}

void TForm_Main::resultTablesChanged(const ProjectNotice& notice) {
    if (!notice.table && !notice.previous) {
        // A step stored its tables: its rows may be in the scrapbook, its columns in any table.
        if (TGSF* gsf = document_.gsf()) fillGridFromTable(&gsf->getOutput(), Grid_NPA(), false);
        rebindViews();
        return;
    }
    const int page = pageOfTable(notice.previous);
    if (notice.table && notice.table == notice.previous) {  // renamed
        if (page >= 0) PC_Grids_->setTabText(page, qs(document_.resultTableName(notice.table)));
        return;
    }
    if (page >= 0) {
        // The page lets go of a table that was removed or replaced.
        resultPages_.erase(PC_Grids_->widget(page));
        gridOfPage(page)->setTable(nullptr);
        if (!notice.table) {
            if (PC_Grids_->currentIndex() == page) PC_Grids_->setCurrentIndex(0);
            PC_Grids_->setTabVisible(page, false);
            return;
        }
        // A table stored in place of another keeps its page.
        resultPages_[PC_Grids_->widget(page)] = notice.table;
        PC_Grids_->setTabText(page, qs(document_.resultTableName(notice.table)));
    }
    if (TNPA* table = document_.resultTable(notice.table)) showResultPage(*table);
}

// ---------------------------------------------------------------- grid and pager events

void TForm_Main::Grid_GSFSelectionChanged(const GridRect& selection) {
    Grid_NPASelectionChanged(selection);
    if (selection.bottom != selection.top || selection.bottom != _lastSelectedRow) {
        _lastSelectedRow = selection.bottom;
        showSelectedSpectra();
    }
}

void TForm_Main::Grid_NPASelectionChanged(const GridRect& selection) {
    if (!document_.hasProject()) return;
    showSelectionStatus();
    TNPA* table = activeTable();
    if (!table || !isColumnRangeSelection(selection) || selection.left >= table->cols()) return;
    document_.notify({ProjectChange::Selection, table, selection});
    Form_Dataviewer->selectionChanged(selection.top - 1, selection.bottom - 1);
    Form_ViewLog->displayInfo(rangeStatisticsLines(*table, selection));
}

void TForm_Main::Grid_NPASelectCell(int column, int row) {
    TGSF* gsf = document_.gsf();
    if (row == 0 || !gsf || row == _lastSelectedRow) return;
    _lastSelectedRow = row;
    const TNPA* table = activeTable();
    if (!table || row > table->rows() || table->cols() == 0) return;
    const double record = table->value(0, row - 1);
    if (!std::isfinite(record)) return;
    const int index = gsf->indexOf(static_cast<int>(std::lround(record)));
    if (index >= 0 && PC_Plots_->currentIndex() == kSpectrumPage) Form_SpectrumViewer->SetActiveSpectrum(index, 0, "");
}

void TForm_Main::Grid_GSFClickCell(int column, int row) {
    const TNPA* table = activeTable();
    if (!table || row < 1 || row > table->rows() || column < 0 || column >= table->cols()) return;
    // A click that made a range (Shift+click) leaves the range's statistics, which the selection
    // handler has just shown, as a drag or Shift+Down does.
    if (const NpaGridView* grid = activeGrid()) {
        const GridRect selection = grid->selectionRect();
        if (selection.left != selection.right || selection.top != selection.bottom) return;
    }
    double v = table->value(column, row - 1);
    if (!(v >= 0) || v > nowLocal()) v = 0;
    Form_ViewLog->displayInfo({"Date: " + dateTimeToText(v)});
}

void TForm_Main::Grid_GSFDblClickCell(int column, int row) {
    const TNPA* table = activeTable();
    if (!table || column < 0 || column >= table->cols() || table->rows() == 0) return;
    Form_ViewLog->displayInfo(columnStatisticsLines(*table, column));
    ui().setClipboardText(listToText(columnStatisticsValues(*table, column)));
}

void TForm_Main::PC_GridsChange(int page) {
    action("Action2_DelSelectedGrid")->setEnabled(page > 1);
    TNPA* table = activeTable();
    if (!table) return;
    const std::string caption = PC_Grids_->tabText(page).toStdString();
    Form_Dataviewer->setNPA(table, caption, true);
    Form_HistoViewer->setNPA(table, caption);
    enableTagActions(true);
    showSelectionStatus();
}

// The document removes the page's table; its notice closes the page. A table that is no longer
// the project's cannot be removed: that is reported and the page stays.
void TForm_Main::PC_GridsClosePage(int page) {
    if (page <= 1 || !document_.hasProject()) return;
    const std::string caption = PC_Grids_->tabText(page).toStdString();
    if (!confirmYesNo("Sure to remove " + caption + " from your project?")) return;
    const TNPA* table = pageTable(page);
    if (!table || !document_.removeResultTable(*table)) {
        showInfo("Could not remove " + caption + " from your project");
        return;
    }
    _removedNPAname = caption;
}

void TForm_Main::PC_GridsTabDblClick(int page) {
    if (page <= 1 || !document_.hasProject()) return;
    const TNPA* table = pageTable(page);
    if (!table) return;
    std::string name;
    if (!inputDialog("Table name", "New name", name) || name.empty()) return;
    // A name another table has, or one the file cannot store, is refused with its message; the
    // page keeps its name.
    runGuarded([&] { document_.renameResultTable(*table, storedName(name)); });
}

// The settings dialog bound and shown; on OK it re-stabilises the project as the dialog's job,
// under a step on the document, whose end marks the project and tells the views. Stopped or
// failed, the records are as before and the project stays unmarked.
void TForm_Main::Action4_StabilizationExecute() {
    TGSF* gsf = document_.gsf();
    if (!gsf) return;
    Form_Stabsettings->setGSF(gsf);
    if (Form_Stabsettings->showModal() != TBaseForm::mrOk) return;
    Form_Stabsettings->runRestabilization([] { showInfo("done re-running stabilization"); });
}

void TForm_Main::onDatapointSelected(int index, Qt::KeyboardModifiers shiftState) {
    NpaGridView* grid = activeGrid();
    TGSF* gsf = document_.gsf();
    if (!grid || !gsf || grid->gridModel().rowCount() == 0) return;
    const GridRect current = grid->selectionRect();
    const int row = index + 1;
    GridRect next{current.left, row, current.left, row};
    if (shiftState & Qt::ShiftModifier)
        next = {current.left, std::min(current.top, row), current.right, std::max(current.top, row)};
    grid->selectRect(next);
    grid->scrollToGridRow(row);
    const GridRect selected = grid->selectionRect();
    Form_Dataviewer->selectionChanged(selected.top - 1, selected.bottom - 1);
    if (grid != Grid_GSF()) {
        try {
            const TNPA* table = grid->table();
            if (table && index >= 0 && index < table->rows()) {
                const int record = gsf->indexOf(static_cast<int>(std::lround(table->value(0, index))));
                if (record >= 0) {
                    Grid_GSF()->selectRect({0, record + 1, 0, record + 1});
                    Grid_GSF()->scrollToGridRow(record + 1);
                }
            }
        } catch (const std::exception&) {
            // Following the record in the raw data is a convenience; a failure changes nothing.
        }
    }
    grid->setFocus();
    showSelectionStatus();
}

}  // namespace velkor
