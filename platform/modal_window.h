#pragma once
// What every window of the program offers its callers: a modal run with its result, and the
// widget itself (to show, hide or dock it). Modal results are TBaseForm's (forms/ui/base_form.h):
// 1 OK, 2 Cancel, ...; a window derived from TBaseForm answers with TBaseForm::showModal().

class QWidget;

namespace velkor {

class IModalWindow {
public:
    virtual ~IModalWindow() = default;
    virtual int showModal() = 0;
    virtual QWidget* widget() = 0;
};

}  // namespace velkor
