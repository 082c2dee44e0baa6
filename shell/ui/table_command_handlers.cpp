/*
 * Turns actions of the main window into operations on the table and grid of the active page. A
 * table command fetches that pair through active(), stops without a message if either is missing,
 * translates the grid's selection into table rows or a column, and leaves changes of the data to
 * the project document. One TableCommands object holds the references to main window, registry and
 * settings; the installed handlers share it and keep it alive. The Help commands work apart from
 * it, on windows taken from the registry during installation, so those windows must exist by then.
 */
#include "shell/ui/table_command_handlers.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <string>

#include "base/dialogs.h"
#include "base/stored_name.h"
#include "platform/velkor_application.h"
#include "processing/ui/about_box.h"
#include "processing/ui/spectrum_viewer.h"
#include "processing/ui/view_log.h"
#include "forms/settings.h"
#include "shell/table_commands.h"
#include "forms/ui/base_form.h"
#include "shell/ui/data_graph.h"
#include "shell/ui/histogram_view.h"
#include "shell/ui/insert_column_dialog.h"
#include "shell/ui/settings_dialog.h"
#include "shell/ui/main_window.h"
#include "shell/ui/web_help_window.h"
#include "shell/ui/window_registry.h"
#include "shell/web_help.h"

namespace velkor {
namespace {

constexpr int kPlotPoints = 500000;
enum PlotPage { kXYZPage = 0, kSpectrumPage = 1, kHistogramPage = 2 };

// The cells of the rectangle as the grid shows them: TAB between cells, CR LF after each row.
std::string selectedCellsText(NpaGridView& grid) {
    // Grid row 0 is the header, so grid rows run one ahead of model rows: a selection from row 1
    // to 3 reads model rows 0 to 2. Both ends of the rectangle are included.
    const GridRect r = grid.selectionRect();
    NpaGridModel& model = grid.gridModel();
    std::string text;
    for (int row = r.top; row <= r.bottom; ++row) {
        for (int column = r.left; column <= r.right; ++column) {
            if (column > r.left) text += '\t';
            text += model.cellText(column, row - 1).toStdString();
        }
        text += "\r\n";
    }
    return text;
}

// The table and grid of the active page.
struct ActiveTable {
    TNPA* table = nullptr;
    NpaGridView* grid = nullptr;
    // Both pointers are needed; selectedColumn() dereferences them unchecked, so test this first.
    explicit operator bool() const { return table && grid; }
    // The left column of the selection, or -1 outside the table.
    int selectedColumn() const {
        const int column = grid->selectionRect().left;
        return column >= 0 && column < table->cols() ? column : -1;
    }
};

class TableCommands {
public:
    TableCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings)
        : main_(main), registry_(registry), settings_(settings) {}

    static void install(const std::shared_ptr<TableCommands>& commands);

private:
    TGSF* project() { return main_.document().gsf(); }
    ProjectDocument& document() { return main_.document(); }
    // The active table and grid, when a project is open and the page shows a table.
    ActiveTable active();
    std::string activeCaption() const {
        return main_.PC_Grids()->tabText(main_.PC_Grids()->currentIndex()).toStdString();
    }

    void tagSelection(bool tag);
    void untagAll();
    void invertTagged();
    void deleteTagged();
    void deleteSelection();
    void selectAll();
    void copySelection();
    void copyChart();
    void appendColumn();
    void deleteColumn();
    void editColumnName();
    void plot();
    void viewLog();
    void programSettings();

    TForm_Main& main_;
    WindowRegistry& registry_;
    TSettings& settings_;
};

// Without an open project the table is nullptr although the grid may still be there, which is why
// the commands test both. A table that is not nullptr therefore also means project() can be used.
ActiveTable TableCommands::active() { return {project() ? main_.activeTable() : nullptr, main_.activeGrid()}; }

void TableCommands::tagSelection(bool tag) {
    const auto [table, grid] = active();
    if (!table || !grid || table->rows() == 0) return;
    const GridRect r = grid->selectionRect();
    // The last row is included: grid rows 2 to 4 become table rows 1 to 3.
    document().tagRows(*table, r.top - 1, r.bottom - 1, tag);
}

void TableCommands::untagAll() {
    const auto [table, grid] = active();
    if (!table || !grid) return;
    document().clearAllTags(*table);
}

void TableCommands::invertTagged() {
    const auto [table, grid] = active();
    if (!table || !grid) return;
    document().invertTags(*table);
}

void TableCommands::deleteTagged() {
    const auto [table, grid] = active();
    // The question comes last in the condition, so the user is not asked when there is no table to
    // work on.
    if (!table || !grid || !confirmYesNo()) return;
    {
        // The inner block ends the busy cursor before the log entry is written.
        BusyCursor busy;
        document().deleteTaggedRows(*table);
    }
    project()->log(0, "Deleted tagged rows");
}

void TableCommands::deleteSelection() {
    const auto [table, grid] = active();
    // Del elsewhere (an edit box, another list) is that control's own.
    if (!table || !grid || !grid->hasFocus()) return;
    const GridRect r = grid->selectionRect();
    // The selection is clipped to the rows the table has. With 3 rows and grid rows 2 to 4
    // selected, first is 1 and count is 3 - 1 = 2; a selection lying on the header row alone gives
    // 0 and nothing happens.
    const int first = std::max(r.top - 1, 0);
    const int count = std::min(r.bottom, table->rows()) - first;
    if (count <= 0) return;
    // The project is itself the table of spectrum records. For it the deletion must be confirmed
    // and may not take every row; rows of other tables go without a question.
    if (table == project()) {
        if (!confirmYesNo()) return;
        if (count == table->rows()) {
            showInfo(
                "Cannot delete ALL spectrum records...\r\nYou should keep at least one spectrum record in your "
                "dataset");
            return;
        }
    }
    {
        BusyCursor busy;
        document().removeRows(*table, first, count);
    }
    project()->log(0, removedRowsLogText(first, count, activeCaption()));
}

void TableCommands::selectAll() {
    const auto [table, grid] = active();
    if (!table || !grid || table->rows() == 0) return;
    // The rectangle is left, top, right, bottom, starting below the header: 5 columns and 10 rows
    // give 0, 1, 4, 10. The max keeps the right edge from becoming -1 in a table without columns.
    grid->selectRect({0, 1, std::max(table->cols() - 1, 0), table->rows()});
    // The spectrum view follows the selection of the project's grid, so it is brought up to date
    // here; other grids have no such view to refresh.
    if (grid == main_.Grid_GSF()) main_.showSelectedSpectra();
}

void TableCommands::copySelection() {
    const auto [table, grid] = active();
    if (!table || !grid) return;
    ui().setClipboardText(selectedCellsText(*grid));
    showInfo("Copied selection to clipboard");
}

void TableCommands::copyChart() {
    QWidget* chart = nullptr;
    if (main_.PC_Plots()->currentIndex() == kSpectrumPage) {
        ISpectrumViewer* viewer = registry_.windows().Form_SpectrumViewer;
        // While the viewer has no chart, its whole widget is copied instead.
        chart = viewer->Chart1() ? viewer->Chart1() : viewer->widget();
    } else {
        IDataViewer* graph = registry_.windows().Form_Dataviewer;
        chart = graph->chart() ? graph->chart() : graph->widget();
    }
    if (!chart) return;
    QApplication::clipboard()->setImage(chart->grab().toImage());
    showInfo("Copied chart to clipboard");
}

void TableCommands::appendColumn() {
    const auto [table, grid] = active();
    TForm_InsertColumn* dialog = registry_.windows().Form_InsertColumn;
    if (!table || !grid) return;
    // The dialog borrows the table for the time it is open. The pointer is taken back after
    // showModal() so that the dialog does not hold on to a table that may be gone later.
    dialog->setNPA(table);
    // Each column goes into the table through the document, which marks the project and tells
    // the views.
    dialog->setProjectEdits(&document());
    dialog->showModal();
    dialog->setNPA(nullptr);
}

void TableCommands::deleteColumn() {
    const ActiveTable shown = active();
    const int column = shown ? shown.selectedColumn() : -1;
    if (column < 0) return;
    TNPA& table = *shown.table;
    // The index is within the table's columns, because selectedColumn() returns -1 for anything
    // else and that case has already returned.
    if (!confirmOkCancel("Remove column " + table.getHeaders()[static_cast<std::size_t>(column)])) return;
    document().deleteColumn(table, column);
}

void TableCommands::editColumnName() {
    const ActiveTable shown = active();
    const int column = shown ? shown.selectedColumn() : -1;
    if (column < 0) return;
    auto [table, grid] = shown;
    // The prompt quotes the heading as the grid displays it, taken from the model's header data
    // and not from the table's own headers.
    const std::string header =
        grid->gridModel().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    std::string title;
    // Cancelling leaves the column untouched.
    if (!inputDialog(columnTitleCaption(header), "Enter new title", title)) return;
    // A name the file cannot store is refused with its reason; the column keeps its name.
    document().renameColumn(*table, column, storedName(title));
}

void TableCommands::plot() {
    switch (main_.PC_Plots()->currentIndex()) {
        // The command follows the visible plot page: the two graph windows get the point count,
        // while the spectrum page redraws the spectra selected in the grid.
        case kXYZPage: registry_.windows().Form_Dataviewer->plot(kPlotPoints); break;
        case kSpectrumPage: main_.showSelectedSpectra(); break;
        case kHistogramPage: registry_.windows().Form_HistoViewer->plot(kPlotPoints); break;
        default: break;
    }
}

void TableCommands::viewLog() {
    QWidget* window = registry_.windows().Form_ViewLog->widget();
    // The same action opens the log window and hides it again.
    window->setVisible(!window->isVisible());
}

void TableCommands::programSettings() {
    // The call returns once the dialog is closed, so the getters below give the final values. The
    // units text in the status bar is renewed even without a project; converting and redrawing
    // need one.
    registry_.windows().Settings->showModal();
    main_.statusPanel(1)->setText(QString::fromStdString(settings_.getUnitsAsString()));
    if (!project()) return;
    {
        BusyCursor busy;
        // The document must have the new units before the spectra are drawn again below, or they
        // would still show the old ones.
        document().setConcUnits(settings_.asPPM(), settings_.asOxides());
    }
    main_.showSelectedSpectra();
    if (NpaGridView* grid = main_.activeGrid()) grid->gridModel().refreshTags();
}

// The handlers share the commands object, which lives as long as the last of them. An error of a
// command is shown in the error box; it never crosses the event loop.
void TableCommands::install(const std::shared_ptr<TableCommands>& commands) {
    TForm_Main& main = commands->main_;
    const auto set = [&](const char* name, void (TableCommands::*handler)()) {
        // The stored handler holds its own copies of the shared pointer and the member pointer.
        // The helper "set" captures by reference and ends with this function, so nothing of it may
        // be kept in a handler.
        main.setActionHandler(name, [commands, handler] { runGuarded([&] { ((*commands).*handler)(); }); });
    };
    // Tagging and untagging share one method with an argument, which does not fit the
    // argument-free signature "set" takes, so these two are installed by hand.
    main.setActionHandler("Action2_TagSelection", [commands] { runGuarded([&] { commands->tagSelection(true); }); });
    main.setActionHandler("Action2_ClearSelection", [commands] { runGuarded([&] { commands->tagSelection(false); }); });
    set("Action2_ClearAll", &TableCommands::untagAll);
    set("Action2_InvertTagged", &TableCommands::invertTagged);
    set("Action2_DeleteTagged", &TableCommands::deleteTagged);
    set("Action2_DeleteSelection", &TableCommands::deleteSelection);
    set("Action2_SelectAll", &TableCommands::selectAll);
    set("Action2_Copy", &TableCommands::copySelection);
    set("Action2_CopyChart", &TableCommands::copyChart);
    set("Action2_AppendColumn", &TableCommands::appendColumn);
    set("Action2_DeleteColumn", &TableCommands::deleteColumn);
    set("Action2_EditColname", &TableCommands::editColumnName);
    set("Action2_Settings", &TableCommands::programSettings);
    set("Action3_Plot", &TableCommands::plot);
    main.setActionHandler("Action3_PlotSettings", [] { showInfo("Chart editor needs to be reinstalled"); });
    set("Action3_ViewLog", &TableCommands::viewLog);
}

// The Help menu's commands: About, Edit help, Check for updates.
void installHelpCommands(TForm_Main& main, WindowRegistry& registry) {
    // The windows are looked up now and their plain pointers are kept in the handlers, unlike in
    // the table commands, which ask the registry at each run. They must stay alive as long as the
    // actions can be triggered.
    TForm_webHelp* help = registry.windows().form_webHelp;
    help->InitHelp();
    IAbout* about = registry.windows().Form_About;
    main.setActionHandler("Action5_About", [about] { runGuarded([about] { about->showModal(); }); });
    main.setActionHandler("Action5_HelpEditor", [help] { help->show(); });
    main.setActionHandler("Action5_CheckUpdate", [help] {
        // On failure the user gets the address as text and can open it by hand.
        if (!help->CheckForUpdates())
            showInfo("The download page could not be opened in a web browser:\r\n" +
                     downloadPageAddress(help->settings().programOptions()));
    });
}

}  // namespace

void installTableCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings) {
    // The handlers hold the remaining references to the object once this call returns.
    TableCommands::install(std::make_shared<TableCommands>(main, registry, settings));
}

void installTableAndHelpCommands(TForm_Main& main, WindowRegistry& registry, TSettings& settings) {
    installTableCommands(main, registry, settings);
    installHelpCommands(main, registry);
}

}  // namespace velkor
