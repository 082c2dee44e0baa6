/*
 * Appends a computed column to the bound table, or overwrites one after asking. Process first
 * evaluates the expression for the first row and asks for the column's name, then a job in the
 * dialog's panel evaluates all rows into a separate list. Only when that list is complete is it
 * written to the table, under a step of the project's edits. The table and the edits are borrowed
 * and must both be set before Process does anything, and they must outlive a running job.
 */
#include "shell/ui/insert_column_dialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "base/dialogs.h"
#include "base/progress.h"
#include "base/stored_name.h"
#include "platform/velkor_application.h"
#include "platform/window_job.h"
#include "shell/column_expression.h"

namespace velkor {

TForm_InsertColumn::TForm_InsertColumn(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "Form_InsertColumn", parent) {
    setWindowTitle("Append column");
    // The controls are placed by fixed coordinates, so the window may not change its size.
    setFixedSize(kClientWidth, kClientHeight);
    Grid1 = new QTableWidget(0, 2, this);
    Grid1->setObjectName("Grid1");
    Grid1->setGeometry(8, 8, 361, 361);
    Grid1->setColumnWidth(0, 64);
    Grid1->setColumnWidth(1, 298);
    Grid1->setHorizontalHeaderLabels({"", ""});
    Grid1->verticalHeader()->hide();
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* label = new QLabel("Expression", this);
    label->setGeometry(8, 390, 369, 16);
    // A constant is a starting expression that needs no column.
    edit1 = new QLineEdit("0", this);
    edit1->setObjectName("edit1");
    edit1->setGeometry(8, 408, 369, 24);
    Btn_Process = new QPushButton("Process", this);
    Btn_Process->setObjectName("Btn_Process");
    Btn_Process->setGeometry(6, 442, 97, 48);
    Btn_Exit = new QPushButton("Exit", this);
    Btn_Exit->setObjectName("Btn_Exit");
    Btn_Exit->setGeometry(110, 442, 97, 48);
    connect(Btn_Process, &QPushButton::clicked, this, [this] { Btn_ProcessClick(); });
    // Only Exit sets a result here; Process sets none, so several columns can be added in one
    // session.
    connect(Btn_Exit, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

// The panel (a child) goes before the table it may still be evaluating.
TForm_InsertColumn::~TForm_InsertColumn() { delete panel_; }

// The header only declares JobPanel and so keeps the pointer as a QDialog. The cast is valid
// because process stores nothing but a JobPanel there; a null pointer stays null.
JobPanel* TForm_InsertColumn::panel() const { return static_cast<JobPanel*>(panel_.data()); }

void TForm_InsertColumn::setNPA(const TNPA* npa) {
    _npa = npa;
    listColumns();
}

void TForm_InsertColumn::listColumns() {
    const TNPA* npa = _npa;
    const int columns = npa ? npa->cols() : 0;
    Grid1->setRowCount(columns);
    for (int i = 0; i < columns; ++i) {
        // The grid owns its items and deletes the one a cell held before, so listing again after a
        // write leaks nothing.
        Grid1->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(columnShortName(i))));
        Grid1->setItem(i, 1,
                       new QTableWidgetItem(QString::fromStdString(npa->getHeaders()[static_cast<std::size_t>(i)])));
    }
}

void TForm_InsertColumn::Btn_ProcessClick() {
    // writeColumn uses edits_ without testing it, so this is where a missing one is stopped. A
    // second click during a run is ignored, as both runs would share one panel.
    if (_npa && edits_ && !(panel_ && panel()->job().isRunning())) runGuarded([this] { process(); });
}

void TForm_InsertColumn::process() {
    // Shared with the job, which keeps the expression alive after this method has returned.
    auto expression = std::make_shared<TColumnExpression>(*_npa);
    expression->setExpression(edit1->text().toStdString());
    showInfo(expression->valueAt(0));
    std::string name;
    if (!inputDialog("Append column", "Give a name for the new column", name) || name.empty()) return;
    name = storedName(name);  // one the file cannot store is refused with its reason
    // The index of an existing column with that name, negative when there is none. It is found
    // before the job and used after it, so the table must stay bound and its columns in place
    // meanwhile.
    const int target = appendTargetColumn(*_npa, name);
    if (target >= 0 && !confirmYesNo("This column exists already. Do you want to override its contens?")) return;
    // Made at the first run and used again by later ones.
    if (!panel_) panel_ = new JobPanel(*this, "Append column");
    JobPanel& panel = *this->panel();
    // Set anew for each run, as it holds that run's name and target. For a column "K", target 3
    // ends with "Wrote the column K" and a negative target with "Added the column K".
    panel.job().endLine = [name, target](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Stopped) return "Stopped: nothing changed";
        if (end == WindowJob::End::Failed) return "Column " + name + " not written: nothing changed";
        return (target >= 0 ? "Wrote the column " : "Added the column ") + name;
    };
    // All rows first: a row that gives no number, or a stop, leaves the table as it was.
    panel.job().startWithResult(
        [expression](ProgressSink& progress, const CancelToken& cancel) {
            progress.start("Evaluating the expression");
            std::vector<double> values = expression->evaluateAll(progress, cancel);
            progress.done();
            return values;
        },
        [this, target, name](const std::vector<double>& values) {
            writeColumn(target, name, values);
            // The new column appears in the list with its short name, ready for the next
            // expression.
            listColumns();
            showInfo("Done");
        });
}

// The evaluated values into the table under a step: the project is marked and the views told of
// the column; a table that is not the open project's is refused and nothing is marked.
void TForm_InsertColumn::writeColumn(int target, const std::string& name, const std::vector<double>& values) {
    // The dialog holds the table as const; the step hands out the writable one.
    ProjectStep step = edits_->beginStep();
    try {
        writeColumnValues(step.table(*_npa), target, name, values);
    } catch (...) {
        // The step is closed as unchanged before the error goes on, so a failed write does not
        // mark the project.
        step.unchanged();
        throw;
    }
    // This notice makes the main window refresh the grid showing the table and fit the widths of
    // added columns.
    step.changed(ProjectChange::Columns, _npa);
}

}  // namespace velkor
