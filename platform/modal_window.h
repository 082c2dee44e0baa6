#pragma once
// What every window of the program offers its callers: a modal run with its result, and the
// widget itself (to show, hide or dock it). The modal results keep the numbers the program's
// callers compare with.

class QWidget;

namespace velkor {

enum class ModalResult { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class IModalWindow {
public:
    virtual ~IModalWindow() = default;
    virtual ModalResult showModal() = 0;
    virtual QWidget* widget() = 0;
};

}  // namespace velkor
