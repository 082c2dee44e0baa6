/*
 * Measures characters, keeps windows on their screen, switches controls and tool tips, and runs
 * file dialogs and child programs. Tags and hint switches live in dynamic properties of the
 * widgets: setShowHints writes one, and a single filter on the application object reads it when a
 * tool tip is requested. keepOnScreenWhenShown corrects a window at once and, if it has no frame
 * yet, leaves a FramedWatcher behind to repeat the correction.
 */
#include "platform/form_helpers.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace velkor {
namespace {

constexpr const char* kShowHintsProperty = "showHints";

// Swallows the tool-tip requests of controls whose window has its hints switched off.
class HintFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event there, so the tool tip does not appear. Installed on the
    // application, the filter also sees events of objects that are not widgets, hence the test
    // before the cast.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        return !showsHints(*static_cast<QWidget*>(watched)->window());
    }
};

void installHintFilter() {
    // Owned by the application object; a later application gets a filter of its own.
    static QPointer<HintFilter> filter;
    if (filter) return;
    filter = new HintFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

QPoint averageCharWidth(const QFontMetrics& metrics) {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return QPoint(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

QPoint averageCharWidth(const QWidget& widget) { return averageCharWidth(widget.fontMetrics()); }

void unscaleForms() {}

// The size is cut first, so that a place inside exists. In an area 1920 wide starting at 0, a
// frame 400 wide at 1800 ends at 2199; it is moved to end at 1919 and so starts at 1520.
QRect rectWithin(const QRect& frame, const QRect& available) {
    QRect r = frame;
    r.setWidth(std::min(r.width(), available.width()));
    r.setHeight(std::min(r.height(), available.height()));
    if (r.right() > available.right()) r.moveRight(available.right());
    if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
    if (r.left() < available.left()) r.moveLeft(available.left());
    if (r.top() < available.top()) r.moveTop(available.top());
    return r;
}

void keepOnScreen(QWidget& window) {
    QWidget& top = *window.window();
    const QScreen* screen = top.screen();
    if (!screen) return;
    const QRect frame = top.frameGeometry();
    const QRect fitted = rectWithin(frame, screen->availableGeometry());
    if (fitted == frame) return;
    // The frame's decoration stays as it is: the client area shrinks by what the frame lost.
    top.move(top.pos() + (fitted.topLeft() - frame.topLeft()));
    // A frame 1000 high around a client area of 970, cut to 900, loses 100, so the client area
    // becomes 870.
    if (fitted.size() != frame.size()) top.resize(top.size() - (frame.size() - fitted.size()));
}

namespace {

// Waits for the window manager to frame a window just shown (its frame then differs from its
// client area), keeps it on its screen then, and goes; a window left without a frame lets it go
// after a while.
class FramedWatcher final : public QObject {
public:
    explicit FramedWatcher(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
        QTimer::singleShot(kGiveUpAfterMs, this, [this] { deleteLater(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
        if (watched == &window_ && moved && window_.frameGeometry() != window_.geometry()) {
            // The filter goes first, since keepOnScreen moves the window and would bring its move
            // event back in here. Deletion waits for the event loop because this object's own
            // function is still running.
            window_.removeEventFilter(this);
            keepOnScreen(window_);
            deleteLater();
        }
        return false;
    }

private:
    static constexpr int kGiveUpAfterMs = 3000;
    QWidget& window_;
};

}  // namespace

void keepOnScreenWhenShown(QWidget& window) {
    keepOnScreen(window);
    if (window.frameGeometry() == window.geometry()) new FramedWatcher(window);
}

void showControlsWithTag(bool show, int tag) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            const QVariant value = control->property(kTagProperty);
            bool isInt = false;
            // A value that is no number converts to 0 and would match tag 0, so isInt has to
            // confirm it; it is read after toInt has set it.
            if (value.isValid() && value.toInt(&isInt) == tag && isInt) control->setVisible(show);
        }
    }
}

void setShowHints(QWidget& window, bool show) {
    installHintFilter();
    window.setProperty(kShowHintsProperty, show);
}

bool showsHints(const QWidget& window) {
    const QVariant value = window.property(kShowHintsProperty);
    return !value.isValid() || value.toBool();
}

void setShowHintsOfAllWindows(bool show) {
    for (QWidget* window : QApplication::topLevelWidgets()) setShowHints(*window, show);
}

std::vector<std::string> chooseFilesToOpen(QWidget* parent, const std::string& title, const std::string& qtFilter) {
    std::vector<std::string> files;
    for (const QString& f :
         QFileDialog::getOpenFileNames(parent, QString::fromStdString(title), {}, QString::fromStdString(qtFilter)))
        files.push_back(f.toStdString());
    return files;
}

bool runProgramWhileDisabled(QWidget& window, const std::string& program, const std::vector<std::string>& arguments,
                             int& exitCode) {
    QStringList args;
    for (const std::string& a : arguments) args << QString::fromStdString(a);
    QProcess process;
    QEventLoop waiting;
    QObject::connect(&process, &QProcess::finished, &waiting, &QEventLoop::quit);
    process.start(QString::fromStdString(program), args);
    if (!process.waitForStarted()) return false;
    // Disabled only once the program has started, so a failed start leaves the window and exitCode
    // as they were.
    window.setEnabled(false);
    // If the program has already ended, its finished signal came before the loop ran, where quit
    // has no effect, and exec would wait forever.
    if (process.state() != QProcess::NotRunning) waiting.exec();
    window.setEnabled(true);
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return true;
}

}  // namespace velkor
