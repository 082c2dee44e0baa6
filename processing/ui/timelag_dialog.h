#pragma once
// TForm_Timelag, "Time lag": adds "<name>_lag" columns to the bound table (processing/time_lag.h)
// and asks its caller to redraw the grid (and the data graph) after each run. Modeless and on
// top; "&Close" hides it. Bind nullptr when the table goes (its project closes, its page is
// removed): the window then holds no table and "&Apply" does nothing. The window reads the table;
// its runs write the lag columns under a step of the project's edits.

#include <QCheckBox>
#include <QPointer>
#include <functional>
#include <vector>

#include "core/grid/data_grid.h"
#include "core/project/project_edits.h"
#include "platform/modal_window.h"
#include "platform/window_job.h"
#include "forms/ui/base_form.h"

class QComboBox;
class QDoubleSpinBox;
class QGridLayout;

namespace velkor {

// Called with alsoReplot after each run.
using TNotifyRedrawGridEvent = std::function<void(bool alsoReplot)>;

class ITimelag : public IModalWindow {
public:
    virtual void setNPA(const TNPA* npa) = 0;
    // The edits the runs write the table under (borrowed; without them "&Apply" does nothing).
    virtual void setProjectEdits(ProjectEdits* edits) = 0;
    virtual void setRedawEvent(TNotifyRedrawGridEvent redrawEvent) = 0;
    // The bound table, nullptr for none.
    virtual const TNPA* getNPA() const = 0;
};

class TForm_Timelag : public TBaseForm, public ITimelag {
public:
    explicit TForm_Timelag(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the table (borrowed, one of the open project's; nullptr unbinds) and lists its
    // headers, nothing chosen.
    void setNPA(const TNPA* npa) override;
    void setProjectEdits(ProjectEdits* edits) override { edits_ = edits; }
    void setRedawEvent(TNotifyRedrawGridEvent redrawEvent) override { _doRedraw = std::move(redrawEvent); }
    const TNPA* getNPA() const override { return _npa; }
    // "&Apply": the lag columns made as a job in a panel modal to the program, with its bar and
    // Stop; a completed run marks the project and tells the views of the new columns, a stopped
    // or refused one leaves the table as it was and marks nothing.
    void okGo();
    bool busy() const;
    // The panel of the run, made at the first one.
    JobPanel* panel() const { return panel_; }

private:
    const TNPA* _npa = nullptr;
    ProjectEdits* edits_ = nullptr;
    ProjectStep step_;
    TNotifyRedrawGridEvent _doRedraw;
    QComboBox* CB_Time;
    QDoubleSpinBox* Edit_Timelag;
    QGridLayout* columnsGrid_;
    std::vector<QCheckBox*> CG_ColumnsToApply;
    QPointer<JobPanel> panel_;
};

}  // namespace velkor
