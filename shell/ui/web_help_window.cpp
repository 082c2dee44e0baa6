/*
 * Opens web help pages on F1 and lets the user edit the list that links forms and components to
 * pages. After InitHelp() the form filters the events of the whole application, derives a keyword
 * from the focused control or active window, and passes the page address to a replaceable opener
 * function. The editor side reads the link file into a two-column grid, can add entries for forms
 * and controls found in the running program, and writes the grid back when posted.
 */
#include "shell/ui/web_help_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "base/dialogs.h"
#include "base/ini_file.h"
#include "platform/velkor_application.h"
#include "processing/ui/about_box.h"
#include "forms/settings.h"
#include "shell/web_help.h"

namespace velkor {
namespace {

bool openInBrowser(const std::string& address) {
    // Strict mode makes a malformed address invalid where Qt's tolerant mode would try to correct
    // it.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

bool isHelpRequest(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // F1 together with Shift, Ctrl or Alt is not a help request and travels on as usual.
    return key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier;
}

std::string text(const QTableWidget& grid, int row, int column) {
    // A cell that was never filled has no item; it counts as empty text.
    const QTableWidgetItem* item = grid.item(row, column);
    return item ? item->text().toStdString() : std::string();
}

}  // namespace

TForm_webHelp::TForm_webHelp(TSettings& settings, QWidget* parent)
    : TBaseForm(settings, "form_webHelp", parent), opener_(openInBrowser) {
    setWindowTitle("Velkor Webhelp Editor");
    // Qt::Window makes this a window of its own even when it has a parent.
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(797, 789);
    ValueListEditor1 = new QTableWidget(0, 2, this);
    ValueListEditor1->setObjectName("ValueListEditor1");
    ValueListEditor1->setHorizontalHeaderLabels({"Form or component", "Link"});
    ValueListEditor1->setColumnWidth(0, 268);
    ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
    ValueListEditor1->verticalHeader()->hide();
    BitBtn1 = new QPushButton("Add all helpers", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2 = new QPushButton("Post", this);
    BitBtn2->setObjectName("BitBtn2");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ValueListEditor1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

TForm_webHelp::~TForm_webHelp() {
    // The application object may already be gone when the form is destroyed, hence the test of
    // qApp.
    if (helpInstalled_ && qApp) qApp->removeEventFilter(this);
}

void TForm_webHelp::InitHelp() {
    // Repeated calls do nothing; the flag also tells the destructor whether there is a filter to
    // remove. The application object must exist before the first call.
    if (helpInstalled_) return;
    qApp->installEventFilter(this);
    helpInstalled_ = true;
}

bool TForm_webHelp::eventFilter(QObject* watched, QEvent* event) {
    // Each key event reaches the filter once per widget it travels through: answered at its target.
    if (!isHelpRequest(event) || (watched != QApplication::focusWidget() && watched != QApplication::activeWindow()))
        return TBaseForm::eventFilter(watched, event);
    // Qt sends ShortcutOverride ahead of the shortcut lookup. Accepting it makes the same press
    // arrive as an ordinary KeyPress, and that second event opens the page.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // F1 is help, whatever shortcut a window gives it
        return true;
    }
    openHelpPage(currentHelpKeyword());
    // The key is used up even if no page could be opened.
    return true;
}

std::string TForm_webHelp::currentHelpKeyword() const {
    // The nearest keyword wins: an edit box without one inside a group that has one gets the
    // group's. The walk ends at the window, so a dialog does not take the keyword of the window
    // that owns it.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (const QString keyword = helpKeyword(*w); !keyword.isEmpty()) return keyword.toStdString();
        if (w->isWindow()) break;
    }
    const QWidget* window = QApplication::activeWindow();
    if (!window) return {};
    if (const QString keyword = helpKeyword(*window); !keyword.isEmpty()) return keyword.toStdString();
    // As a last resort the keyword is derived from the window's object name.
    return contextHelpKeyword(window->objectName().toStdString());
}

bool TForm_webHelp::open(const std::string& address) {
    if (!isWebAddress(address)) return false;
    try {
        return opener_(address);
    } catch (const std::exception&) {
        return false;
    }
}

bool TForm_webHelp::openHelpPage(const std::string& keyword) {
    return open(helpPageAddress(settings().programOptions().documentationBase, keyword));
}

bool TForm_webHelp::CheckForUpdates() { return open(downloadPageAddress(settings().programOptions())); }

// The grid is filled from the file again on showing, so edits that were not posted are dropped.
void TForm_webHelp::FormShow() { fillValueList(); }

void TForm_webHelp::fillValueList() {
    TIniFile ini(helpLinkFileName());
    const auto links = readHelpLinks(ini);
    ValueListEditor1->setRowCount(static_cast<int>(links.size()));
    for (int row = 0; row < static_cast<int>(links.size()); ++row) {
        const auto& [key, link] = links[static_cast<std::size_t>(row)];
        // The grid takes ownership of the items.
        ValueListEditor1->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(key)));
        ValueListEditor1->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(link)));
    }
}

void TForm_webHelp::AddAllUnlinkedHelpToIni() {
    // The docked windows are no top-level widgets any more, but forms of the program all the same.
    QList<QWidget*> forms = QApplication::topLevelWidgets();
    // The contains test keeps a form that is both top-level and in instances() from being listed
    // twice.
    for (TBaseForm* form : instances())
        if (!forms.contains(form)) forms.push_back(form);
    std::vector<THelpTarget> targets;
    for (QWidget* form : forms) {
        // Links are keyed by object name, so a nameless form cannot have an entry. A named form is
        // listed even when none of its controls qualifies; a control needs both a keyword and a
        // name.
        if (form->objectName().isEmpty()) continue;
        THelpTarget target{form->objectName().toStdString(), {}};
        for (const QWidget* control : form->findChildren<QWidget*>())
            if (!helpKeyword(*control).isEmpty() && !control->objectName().isEmpty())
                target.controlNames.push_back(control->objectName().toStdString());
        targets.push_back(std::move(target));
    }
    {
        // The block destroys this ini object before fillValueList() opens the same file for
        // reading.
        TIniFile ini(helpLinkFileName());
        addUnlinkedHelpers(ini, targets);
    }
    fillValueList();
}

void TForm_webHelp::BitBtn2Click() {
    std::vector<std::pair<std::string, std::string>> links;
    // The rows go out in grid order, blank ones included, as pairs of key and link.
    for (int row = 0; row < ValueListEditor1->rowCount(); ++row)
        links.emplace_back(text(*ValueListEditor1, row, 0), text(*ValueListEditor1, row, 1));
    TIniFile ini(helpLinkFileName());
    writeHelpLinks(ini, links);
}

}  // namespace velkor
