#pragma once
// An import dialog as the main window uses it: made afresh for each import with the main window
// as owner, run modally, and asked for the project it built. Cancel means the user gave up and
// the project is then not asked for.

#include <memory>

#include "core/project/gsf_project.h"
#include "platform/modal_window.h"
#include "forms/ui/base_form.h"

namespace velkor {

class IImportDialog : public IModalWindow {
public:
    // The project built during the modal run, or nullptr; the caller owns it from then on.
    virtual std::unique_ptr<TGSF> getGSF() = 0;
};

// An import dialog on the program's dialog base: the import puts the project it built into _GSF
// (adopt, at the end of the dialog's run), which getGSF hands over.
class TImportForm : public TBaseForm, public IImportDialog {
public:
    using TBaseForm::TBaseForm;

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }
    std::unique_ptr<TGSF> getGSF() override { return std::move(_GSF); }
    void adopt(std::unique_ptr<TGSF> project) { _GSF = std::move(project); }

protected:
    std::unique_ptr<TGSF> _GSF;
};

}  // namespace velkor
