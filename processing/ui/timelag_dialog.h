#pragma once
// TForm_Timelag, "Time lag": adds "<name>_lag" columns to the bound table (processing/time_lag.h)
// and asks its caller to redraw the grid (and the data graph) after each run. Modeless and on
// top; "&Close" hides it. Bind nullptr when the table goes (its project closes, its page is
// removed): the window then holds no table and "&Apply" does nothing.

#include <QCheckBox>
#include <QPointer>
#include <functional>
#include <vector>

#include "core/grid/data_grid.h"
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
    virtual void setNPA(TNPA* npa) = 0;
    virtual void setRedawEvent(TNotifyRedrawGridEvent redrawEvent) = 0;
    // The bound table, nullptr for none.
    virtual const TNPA* getNPA() const = 0;
};

class TForm_Timelag : public TBaseForm, public ITimelag {
public:
    explicit TForm_Timelag(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds the table (borrowed; nullptr unbinds) and lists its headers, nothing chosen.
    void setNPA(TNPA* npa) override;
    void setRedawEvent(TNotifyRedrawGridEvent redrawEvent) override { _doRedraw = std::move(redrawEvent); }
    const TNPA* getNPA() const override { return _npa; }
    // "&Apply": the lag columns made as a job in a panel modal to the program, with its bar and
    // Stop; a stopped or refused run leaves the table as it was.
    void okGo();
    bool busy() const;
    // The panel of the run, made at the first one.
    JobPanel* panel() const { return panel_; }

private:
    TNPA* _npa = nullptr;
    TNotifyRedrawGridEvent _doRedraw;
    QComboBox* CB_Time;
    QDoubleSpinBox* Edit_Timelag;
    QGridLayout* columnsGrid_;
    std::vector<QCheckBox*> CG_ColumnsToApply;
    QPointer<JobPanel> panel_;
};

}  // namespace velkor
