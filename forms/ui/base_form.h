#pragma once
// TBaseForm: the base of every window of the Velkor program except the main window (the settings
// dialog, the data views, the import and the processing dialogs).
//
// What it adds to a Qt dialog:
// - Settings. The window reaches the program's TSettings through settings(). A window that keeps
//   choices writes its reader and writer (named loadIni/saveIni, or after their file) with the
//   signature of TFormSettings and hands them to the service:
//       settings().loadSettings([this](TIniFile& ini) { loadIni(ini); }, true);   // project file
//   Each reader passes the control's current value as the default, so a missing key leaves the
//   control as it is. A window whose settings are a table binds it to its controls
//   (forms/ui/setting_controls.h) and its reader and writer are the binding's. The virtual
//   saveIni/loadIni below do nothing; a window overrides saveIni only when the main window's
//   project pass (instances()) must write its section.
// - Modal results with the class library's numbers: showModal() returns mrOk (1), mrCancel (2),
//   ...; Esc and the title-bar close give mrCancel; setModalResult(r) ends a modal showing.
// - A window shown on its own is kept on its screen, shrunk to it where it is larger.
// - Show and close hooks: FormShow() runs each time the window is shown, FormClose() each time it
//   closes (by a modal result, Esc or the title bar). An error FormClose raises is shown in the
//   error box; the window still closes.
// - Docking: dockInto(page) shows the window as a page inside another window, undock() makes it
//   a window again.
// - Control properties: tag (an int, for showControlsWithTag of platform/form_helpers.h) and
//   helpKeyword (the help page a control opens with F1).
//
// User-interface thread only. Every live instance is listed in creation order (instances()),
// shown or hidden, docked or not.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <vector>

namespace velkor {

class TIniFile;
class TSettings;

class TBaseForm : public QDialog {
public:
    enum TModalResult : int {
        mrNone = 0,
        mrOk = 1,
        mrCancel = 2,
        mrAbort = 3,
        mrRetry = 4,
        mrIgnore = 5,
        mrYes = 6,
        mrNo = 7,
        mrAll = 8,
        mrNoToAll = 9,
        mrYesToAll = 10,
        mrClose = 11,
    };

    // objectName is the window's component name ("Settings", "Form_SpectrumViewer"); it names the
    // window's settings section and its help page.
    TBaseForm(TSettings& settings, const QString& objectName, QWidget* parent = nullptr);
    ~TBaseForm() override;

    virtual void saveIni(TIniFile& ini);
    virtual void loadIni(TIniFile& ini);

    TSettings& settings() const { return settings_; }

    // Shows the window modally and returns its modal result.
    int showModal();
    int modalResult() const { return result(); }
    // Ends a modal showing with that result (mrNone does nothing).
    void setModalResult(int modalResult);

    // Shows the window inside page (filling the page's layout, made when it has none).
    void dockInto(QWidget* page);
    // A window of its own again (owned by the parent it was made with), hidden.
    void undock();
    bool isDocked() const { return docked_; }

    static const std::vector<TBaseForm*>& instances();

    static void setTag(QWidget& control, int tag);
    // 0 for a control without a tag.
    static int tag(const QWidget& control);
    static void setHelpKeyword(QWidget& control, const QString& keyword);
    static QString helpKeyword(const QWidget& control);

    // Ends every showing: by a modal result, accept(), reject() (mrCancel) or closing. FormClose
    // runs only when the window was shown.
    void done(int modalResult) override;
    void reject() override { done(mrCancel); }

protected:
    virtual void FormShow() {}
    virtual void FormClose() {}
    void showEvent(QShowEvent* event) override;

private:
    TSettings& settings_;
    QPointer<QWidget> owner_;  // the parent it was made with, again after undock
    bool docked_ = false;
};

}  // namespace velkor
