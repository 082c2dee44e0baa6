/*
 * Lets the user pick a lag column, a lag and the columns to shift, and runs the time lag over the
 * bound table as a job that can be stopped. setNPA fills the picker and the check boxes from the
 * table's headers; okGo collects the choices, opens an edit step and starts the job. Once opened,
 * the step is closed in the job's end callback, or at once when the job does not start.
 */
#include "processing/ui/timelag_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "platform/window_job.h"
#include "base/error.h"
#include "base/number_text.h"
#include "platform/velkor_application.h"
#include "processing/time_lag.h"
#include "processing/ui/correction_controls.h"

namespace velkor {

namespace {
constexpr int kCheckColumns = 3;
}

TForm_Timelag::TForm_Timelag(TSettings& settings, QWidget* parent) : TBaseForm(settings, "Form_Timelag", parent) {
    setWindowTitle("Time lag");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    CB_Time = columnPicker("CB_Time");
    Edit_Timelag = floatEdit("Edit_Timelag", -kFreeRange, kFreeRange, 3, 0);
    auto* form = new QFormLayout;
    form->addRow("Lag column", CB_Time);
    form->addRow("Lag to apply", Edit_Timelag);
    auto* group = new QGroupBox("Columns to apply time lag to");
    group->setObjectName("CG_ColumnsToApply");
    auto* inner = new QWidget;
    columnsGrid_ = new QGridLayout(inner);
    auto* scroll = new QScrollArea;
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(scroll);
    auto* buttons = new QDialogButtonBox;
    auto* apply = buttons->addButton("&Apply", QDialogButtonBox::ApplyRole);
    apply->setObjectName("Btn_Apply");
    auto* close = buttons->addButton("&Close", QDialogButtonBox::RejectRole);
    close->setObjectName("Btn_Close");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group, 1);
    layout->addWidget(buttons);
    resize(480, 360);
    connect(apply, &QPushButton::clicked, this, [this] { okGo(); });
    connect(close, &QPushButton::clicked, this, [this] { hide(); });
}

void TForm_Timelag::setNPA(const TNPA* npa) {
    _npa = npa;
    fillColumnPicker(*CB_Time, npa);
    // Deleting a check box also takes it out of columnsGrid_, so the new boxes can start again at
    // row 0.
    for (QCheckBox* box : CG_ColumnsToApply) delete box;
    CG_ColumnsToApply.clear();
    if (!npa) return;
    const TStringList& headers = npa->getHeaders();
    for (std::size_t k = 0; k < headers.size(); ++k) {
        auto* box = new QCheckBox(QString::fromStdString(headers[k]));
        // Filled row by row: with three columns, header 4 lands in row 1, column 1.
        columnsGrid_->addWidget(box, static_cast<int>(k) / kCheckColumns, static_cast<int>(k) % kCheckColumns);
        CG_ColumnsToApply.push_back(box);
    }
}

void TForm_Timelag::okGo() {
    // A running job still uses step_ and the panel's end line, so a second run must not start
    // before it ends.
    if (!_npa || !edits_ || busy()) return;
    std::vector<int> columns;
    for (std::size_t k = 0; k < CG_ColumnsToApply.size(); ++k)
        if (CG_ColumnsToApply[k]->isChecked()) columns.push_back(static_cast<int>(k));
    if (columns.empty()) {
        showInfo(TimeLag::kNoColumns);
        return;
    }
    if (!panel_) panel_ = new JobPanel(*this, "Time lag");
    const TimeLag step(CB_Time->currentIndex(), Edit_Timelag->value());
    // Built before the run, so the closing line names the lag and columns used even when the
    // controls change meanwhile.
    const std::string done = "Time lag of " + floatToStr(Edit_Timelag->value()) + " applied to " +
                             std::to_string(columns.size()) + (columns.size() == 1 ? " column" : " columns");
    panel_->job().endLine = [done](WindowJob::End end) -> std::string {
        if (end == WindowJob::End::Completed) return done;
        return end == WindowJob::End::Stopped ? "Stopped: nothing changed" : "Time lag not applied: nothing changed";
    };
    // A table that is not the open project's is refused, with its error.
    if (!runGuarded([this] { step_ = edits_->beginStepOn(*_npa); })) return;
    // The work gets copies of the lag settings, the columns and the table pointer, so binding
    // another table during the run does not redirect it. step_ is reached by address and must
    // outlive the job.
    const bool started = panel_->job().start(
        [edit = &step_, shown = _npa, step, columns](ProgressSink& progress, const CancelToken& cancel) {
            step.run(edit->table(*shown), columns, progress, cancel);
        },
        [this, shown = _npa](WindowJob::End end) {
            // The lag columns are written once the run completed; a stop or a failure writes none.
            if (end == WindowJob::End::Completed) step_.changed(ProjectChange::Columns, shown);
            else step_.unchanged();
            // The step ends before the redraw callback runs, so the views are refreshed from a
            // finished edit.
            step_.end();
            if (end == WindowJob::End::Completed && _doRedraw) _doRedraw(true);
        });
    if (!started) {
        // A job that did not start leaves the step open, so it is closed here as unchanged.
        step_.endUnchanged();
    }
}

bool TForm_Timelag::busy() const { return panel_ && panel_->job().isRunning(); }

}  // namespace velkor
