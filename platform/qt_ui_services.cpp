/*
 * Answers the program's requests for message boxes, file dialogs, the busy cursor and the
 * clipboard with Qt widgets. The service's requests run as lambdas through onGuiThread, which
 * holds a worker until the GUI thread has finished, so they may capture the caller's locals by
 * reference. Message boxes pass through messageBox and execInFront, which widen them for their
 * title and bring them forward; file and folder dialogs run their own exec. The owner window is
 * looked up inside the lambda, on the GUI thread.
 */
#include "platform/qt_ui_services.h"

#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/input_query_dialog.h"

namespace velkor {
namespace {

// Dialogs live on the GUI thread; a call from a worker waits there for the answer.
template <class F>
auto onGuiThread(F&& f) -> decltype(f()) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the thread it is made from would deadlock, so the GUI thread calls
    // f directly. Without an application object there is no thread to hand f to, and it runs where
    // it was called.
    if (!app || QThread::currentThread() == app->thread()) return f();
    using Result = decltype(f());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        // Default-constructed here and assigned on the GUI thread, so the result type needs a
        // default constructor. The blocking call keeps result and f alive until the assignment is
        // done.
        Result result{};
        QMetaObject::invokeMethod(
            app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A dialog over a window kept on top is kept on top too, or the window would hide it.
void keepAboveOwner(QDialog& dialog, QWidget* owner) {
    if (owner && owner->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Raised and activated once its event loop shows it: the box comes to the front. (Shown before
// exec, it would not be modal.)
int execInFront(QDialog& dialog, QWidget* owner) {
    // Comes before exec, because changing a window flag hides a dialog that is already visible.
    keepAboveOwner(dialog, owner);
    // The zero timer cannot fire before exec runs its event loop. The dialog is its context
    // object, so the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    return dialog.exec();
}

// The least width of a message box with that title, so that the window manager has room for the
// whole title beside the frame's buttons.
int messageBoxTitleWidth(const QWidget& box, const QString& title) {
    // The frame's title is drawn in a bold face; beside it the frame holds an icon and up to
    // three buttons of about the title bar's height.
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // With a title 70 pixels wide and a font height of 17 this gives 70 + 6 * 25 = 220 pixels.
    return metrics.horizontalAdvance(title) + 6 * (metrics.height() + 8);
}

int messageBox(QWidget* owner, QMessageBox::Icon icon, const QString& title, const std::string& text,
               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, qs(text), buttons, owner);
    box.setDefaultButton(defaultButton);
    // The window manager cuts the title ("Info…ion") of a box narrower than the title and the
    // frame's buttons, as a short text makes it: the box is kept wide enough for both.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(messageBoxTitleWidth(box, title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // For a QMessageBox exec returns the standard button pressed, not Accepted or Rejected; the
    // confirm methods compare against that.
    return execInFront(box, owner);
}

// An information text of more lines than a message box can show on a screen goes into a box that
// scrolls.
constexpr std::ptrdiff_t kMessageBoxLines = 25;

void scrollingInfoBox(QWidget* owner, const QString& title, const std::string& text) {
    QDialog box(owner);
    box.setWindowTitle(title);
    // Created without a parent: the layout set on the box below hands the view and the buttons to
    // it, and they are destroyed with the box when this function returns.
    auto* view = new QPlainTextEdit(qs(text));
    view->setObjectName(QStringLiteral("InfoText"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(view);
    layout->addWidget(buttons);
    // Measured in the box's own font, about 80 average characters by 30 lines, so the box grows
    // with a larger font. Margins and the button row come out of that size.
    box.resize(box.fontMetrics().averageCharWidth() * 80, box.fontMetrics().height() * 30);
    execInFront(box, owner);
}

QString patternList(const QString& patterns) {
    QStringList list;
    for (const QString& pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString p = pattern.trimmed();
        // "*.*" means every file on the original platform; here it would need a dot in the name.
        list << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    return list.join(QLatin1Char(' '));
}

}  // namespace

QStringList qtFileFilters(const std::string& filter) {
    // Takes off one closing group of parentheses and the spaces around it, so "Log (old) (*.log)"
    // keeps "Log (old)". Without this the patterns would appear twice in the rewritten filter.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = qs(filter).split(QLatin1Char('|'));
    QStringList out;
    // Walks description and pattern in pairs; a last description without a pattern half is passed
    // over. "Text (*.txt)|*.txt;*.log" gives the description "Text", the patterns "*.txt *.log"
    // and the filter "Text (*.txt *.log)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = patternList(parts[i + 1]);
        if (patterns.isEmpty()) continue;
        QString description = parts[i].trimmed();
        description.remove(trailingPatterns);
        if (description.isEmpty()) description = patterns;
        out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

QWidget* QtUiServices::mainWindow() const {
    // A QPointer turns null when its window is destroyed, so from then on the active window stands
    // in.
    if (mainWindow_) return mainWindow_;
    return QApplication::activeWindow();
}

// The result can be null when there is neither a main window nor an active one; keepAboveOwner
// checks for that.
QWidget* QtUiServices::ownerWindow() const {
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    return mainWindow();
}

void QtUiServices::showInfo(const std::string& text) {
    onGuiThread([&] {
        // Line breaks are counted, not lines: a text with 24 of them, 25 lines, still gets a
        // message box, and one with 25 goes to the scrolling box. Long lines that wrap do not add
        // to the count.
        if (std::count(text.begin(), text.end(), '\n') >= kMessageBoxLines)
            return scrollingInfoBox(ownerWindow(), QStringLiteral("Information"), text);
        messageBox(ownerWindow(), QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok,
                   QMessageBox::Ok);
    });
}

void QtUiServices::showWarning(const std::string& text) {
    onGuiThread([&] {
        messageBox(ownerWindow(), QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok,
                   QMessageBox::Ok);
    });
}

void QtUiServices::showError(const std::string& text) {
    onGuiThread([&] {
        messageBox(ownerWindow(), QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                   QMessageBox::Ok);
    });
}

bool QtUiServices::confirmOkCancel(const std::string& text) {
    return onGuiThread([&] {
        return messageBox(ownerWindow(), QMessageBox::Question, QStringLiteral("Confirm"), text,
                          QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
    });
}

// Escape or closing the box counts as No, since Qt takes the single button with a No role as the
// escape button.
bool QtUiServices::confirmYesNo(const std::string& text) {
    return onGuiThread([&] {
        return messageBox(ownerWindow(), QMessageBox::Question, QStringLiteral("Confirm"),
                          text.empty() ? std::string("Are you sure?") : text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::Yes) == QMessageBox::Yes;
    });
}

YesNoCancel QtUiServices::confirmYesNoCancel(const std::string& text) {
    return onGuiThread([&] {
        const int button = messageBox(ownerWindow(), QMessageBox::Question, QStringLiteral("Confirm"), text,
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Whatever is neither Yes nor No is Cancel, which covers Escape and closing the box as
        // well.
        return button == QMessageBox::Yes  ? YesNoCancel::Yes
               : button == QMessageBox::No ? YesNoCancel::No
                                           : YesNoCancel::Cancel;
    });
}

bool QtUiServices::inputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    return onGuiThread([&] { return inputDialog(ownerWindow(), caption, prompt, value); });
}

std::optional<std::string> QtUiServices::runFileDialog(const FileDialogOptions& options, bool save) {
    return onGuiThread([&]() -> std::optional<std::string> {
        QFileDialog dialog(ownerWindow(), qs(options.title));
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // AnyFile lets the user name a file that does not exist yet when saving; for opening, the
        // file has to be there.
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        const QStringList filters = qtFileFilters(options.filter);
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        QString suffix = qs(options.defaultExt);
        // ".nss" and "nss" are both accepted and give the suffix "nss".
        if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
        if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
        if (!options.initialDir.empty()) dialog.setDirectory(qs(options.initialDir));
        // Selected after the directory is set, because a bare file name is looked up in the
        // dialog's current directory.
        if (!options.fileName.empty()) dialog.selectFile(qs(options.fileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    });
}

std::optional<std::string> QtUiServices::openFileDialog(const FileDialogOptions& options) {
    return runFileDialog(options, false);
}

std::optional<std::string> QtUiServices::saveFileDialog(const FileDialogOptions& options) {
    return runFileDialog(options, true);
}

std::optional<std::string> QtUiServices::selectFolderDialog(const std::string& title, const std::string& start) {
    return onGuiThread([&]() -> std::optional<std::string> {
        QFileDialog dialog(ownerWindow(), qs(title), qs(start));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    });
}

void QtUiServices::setBusyCursor(bool busy) {
    onGuiThread([&] {
        // Qt keeps override cursors on a stack, one pushed per set and one popped per restore.
        // Leaving early on an unchanged state keeps this object to one entry and stops a surplus
        // "not busy" from popping a cursor set elsewhere.
        if (busy == busy_) return;
        busy_ = busy;
        if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    });
}

bool QtUiServices::clipboardHasText() {
    return onGuiThread([] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data != nullptr && data->hasText();
    });
}

std::string QtUiServices::clipboardText() {
    return onGuiThread([] { return QGuiApplication::clipboard()->text().toStdString(); });
}

void QtUiServices::setClipboardText(const std::string& text) {
    onGuiThread([&] { QGuiApplication::clipboard()->setText(qs(text)); });
}

std::shared_ptr<QtUiServices> installQtUiServices(QWidget* mainWindow) {
    auto services = std::make_shared<QtUiServices>();
    // Set before installation, so that a request made right afterwards already finds its owner.
    services->setMainWindow(mainWindow);
    installUiServices(services);
    return services;
}

std::optional<PressedBox> pressDefaultButton(QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    if (!box) return std::nullopt;
    // The text is copied before the click, whose handlers may close or change the box.
    PressedBox result{box->text(), false};
    if (QPushButton* button = box->defaultButton()) {
        button->click();
        result.pressed = true;
    }
    return result;
}

}  // namespace velkor
