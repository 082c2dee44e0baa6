#pragma once
// TForm_MultiWindows, "Define multiple windows for FSA": a user-edited list of energy windows
// (limits in keV) that SetWindows applies to a fit engine as its analysis windows. The list stays
// in the window however it is closed.

#include <vector>

#include "core/fit/fit_engine.h"
#include "platform/modal_window.h"
#include "processing/multiple_windows.h"
#include "forms/ui/base_form.h"

class QTableWidget;

namespace velkor {

class TForm_MultiWindows : public TBaseForm, public IModalWindow {
public:
    explicit TForm_MultiWindows(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Replaces the engine's analysis windows by the list's. A cell that holds no number is
    // reported and leaves the engine as it was (false).
    bool SetWindows(TFitEngine& engine);
    std::vector<TWindowRow> rows() const;

private:
    void addRow();
    void removeRow();

    QTableWidget* Grid1;
};

}  // namespace velkor
