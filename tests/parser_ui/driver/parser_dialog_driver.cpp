// The test driver of the parser library's dialog, for the tests that run the shipped library in
// a host program. It is loaded into the host (dlopen'ed by the test hosts, or linked into a test
// program) and works through Qt alone: it registers with every application object the process
// makes and watches the windows that open there.
//
// VELKOR_PARSER_TEST_SCRIPT holds steps "button" or "button=answer", separated by ";". When the
// dialog "form_main" opens, its steps start: each button is clicked as soon as it is enabled
// and the dialog has no other window above it; the answer (a folder or file name) is what
// the file or folder dialog that the click opens is given. Every message box is written to stderr
// and answered Yes (or OK), overwrites included; once the steps are done the dialog is closed
// (as soon as it lets itself be), and its progress log goes to stderr. Without the variable the
// driver does nothing.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const char* script() { return std::getenv("VELKOR_PARSER_TEST_SCRIPT"); }

const char* kindOf(QMessageBox::Icon icon) {
    switch (icon) {
        case QMessageBox::Critical: return "error";
        case QMessageBox::Warning: return "warning";
        case QMessageBox::Question: return "question";
        default: return "info";
    }
}

class DialogDriver : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType() || !script()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow()) return false;
        if (auto* box = qobject_cast<QMessageBox*>(window)) answer(box);
        else if (auto* files = qobject_cast<QFileDialog*>(window)) answer(files);
        else if (window->objectName() == QLatin1String("form_main")) start(window);
        return false;
    }

private:
    void start(QWidget* form) {
        if (form == form_) return;
        form_ = form;
        auto steps = std::make_shared<QStringList>(QString::fromLocal8Bit(script()).split(';', Qt::SkipEmptyParts));
        auto* timer = new QTimer(form);
        connect(timer, &QTimer::timeout, form, [this, form, steps] { step(form, *steps); });
        if (auto* dialog = qobject_cast<QDialog*>(form))
            connect(dialog, &QDialog::finished, form, [form] {
                const auto* log = form->findChild<QPlainTextEdit*>(QStringLiteral("memo_progress"));
                if (log) std::fprintf(stderr, "log:\n%s\n", log->toPlainText().toLocal8Bit().constData());
            });
        timer->start(20);
    }

    void step(QWidget* form, QStringList& steps) {
        if (QApplication::activeModalWidget() != form || !form->isVisible()) return;
        if (steps.isEmpty()) {
            form->close();  // refused while the dialog is busy: tried again on the next tick
            return;
        }
        const QString next = steps.first().trimmed();
        const qsizetype eq = next.indexOf('=');
        const QString name = eq < 0 ? next : next.left(eq);
        auto* button = form->findChild<QAbstractButton*>(name);
        if (!button) {
            std::fprintf(stderr, "script: no button %s\n", name.toLocal8Bit().constData());
            steps.removeFirst();
            return;
        }
        if (!button->isEnabled()) return;  // shown or not, as a click from code would
        steps.removeFirst();
        if (eq >= 0) answers_.append(next.mid(eq + 1));
        // Clicked from the event loop, after this tick has returned.
        QTimer::singleShot(0, button, [button] { button->click(); });
    }

    void answer(QMessageBox* box) {
        std::fprintf(stderr, "%s: %s\n", kindOf(box->icon()), box->text().toLocal8Bit().constData());
        QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, box, [shown] {
            if (!shown) return;
            QAbstractButton* button = shown->button(QMessageBox::Yes);
            if (!button) button = shown->button(QMessageBox::Ok);
            if (!button) button = shown->defaultButton();
            if (button) button->click();
            else shown->reject();
        });
    }

    void answer(QFileDialog* dialog) {
        const QString chosen = answers_.isEmpty() ? QString() : answers_.takeFirst();
        std::fprintf(stderr, "file dialog: %s\n", chosen.toLocal8Bit().constData());
        QPointer<QFileDialog> shown(dialog);
        QTimer::singleShot(0, dialog, [shown, chosen] {
            if (!shown) return;
            if (chosen.isEmpty()) {
                shown->reject();
                return;
            }
            shown->selectFile(chosen);
            static_cast<QDialog*>(shown.data())->accept();  // QFileDialog's own, checks included
        });
    }

    QPointer<QWidget> form_;
    QStringList answers_;  // for the file dialogs still to come
};

// Every application object the process makes (now or later) gets a driver of its own.
void attach() {
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new DialogDriver(app));
}

[[maybe_unused]] const bool registered = [] {
    qAddPreRoutine(attach);
    return true;
}();

}  // namespace
