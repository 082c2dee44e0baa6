#pragma once
// TForm_webHelp: the program's online help. Once InitHelp has run, F1 anywhere opens the
// documentation's search for the help keyword of the focused control (or of a control holding
// it), else for the active window's component name; without either, the tutorials page. It opens
// the download page for "Check for updates...", and is itself the help-link editor "Velkor
// Webhelp Editor" (section "HELPLINKS" of the help-link file). Pages are opened by the injected
// opener, http and https addresses only.

#include <QObject>
#include <functional>
#include <string>

#include "forms/ui/base_form.h"

class QTableWidget;
class QPushButton;

namespace velkor {

class TForm_webHelp : public TBaseForm {
public:
    // Opens an address in the web browser; false when no browser took it.
    using UrlOpener = std::function<bool(const std::string& address)>;

    explicit TForm_webHelp(TSettings& settings, QWidget* parent = nullptr);
    ~TForm_webHelp() override;

    // The browser by default (QDesktopServices).
    void setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

    // F1 in every window of the program is routed here from now on.
    void InitHelp();
    // Opens the search page for the keyword, the tutorials page for an empty one.
    bool openHelpPage(const std::string& keyword);
    // The keyword F1 searches for in the application's present state.
    std::string currentHelpKeyword() const;
    // Opens the download page; false when it could not be opened.
    bool CheckForUpdates();

    // The help-link editor.
    void AddAllUnlinkedHelpToIni();
    void BitBtn1Click() { AddAllUnlinkedHelpToIni(); }
    void BitBtn2Click();

    QTableWidget* ValueListEditor1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool open(const std::string& address);
    void fillValueList();

    UrlOpener opener_;
    bool helpInstalled_ = false;
};

}  // namespace velkor
