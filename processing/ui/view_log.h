#pragma once
// TForm_ViewLog, "Project Log": the bound project's log, newest entry first, kept up to date by
// a one-second poll while the window is visible, and an info box that other windows fill with
// reports.

#include <QTimer>
#include <string>

#include "base/string_list.h"
#include "core/project/gsf_project.h"
#include "forms/ui/base_form.h"
#include "platform/modal_window.h"

class QPlainTextEdit;
class QTableWidget;
class QTabWidget;

namespace velkor {

class IViewLog : public IModalWindow {
public:
    // Binds (nullptr unbinds): resets the event count, clears the info box, shows the log page.
    virtual void setGSF(const TGSF* gsf) = 0;
    // Replaces the info box text by the lines and shows the info page; keeps no reference.
    virtual void displayInfo(const TStringList& info) = 0;
};

class TForm_ViewLog : public TBaseForm, public IViewLog {
public:
    explicit TForm_ViewLog(TSettings& settings, QWidget* parent = nullptr);

    int showModal() override { return TBaseForm::showModal(); }
    QWidget* widget() override { return this; }

    // Binds (nullptr unbinds): the grid is refilled by the next tick, the texts are emptied and
    // the log page is shown.
    void setGSF(const TGSF* gsf) override;
    // Refills the grid when the number of entries changed.
    void displayLog();
    // Replaces the info box's text by the lines and shows the info page.
    void displayInfo(const TStringList& info) override;
    // Appends the text (which may hold line breaks) as one more entry; the page stays.
    void displayInfo(const std::string& info);

private:
    void showEntry(int row);

    const TGSF* _gsf = nullptr;
    int _eventCount = 0;
    QTabWidget* pages_;
    QTableWidget* grid_log;
    QPlainTextEdit* Memo_EventText;
    QPlainTextEdit* Memo_info;
    QTimer Timer_updateLog;
};

}  // namespace velkor
