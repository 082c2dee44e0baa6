/*
 * Drives the parser dialog from a script in the environment, using a timer that belongs to the
 * dialog. Each tick that finds the dialog idle and in front takes one step, queues its answer for
 * the file dialog and posts the button's click; a tick that finds no steps left closes the dialog.
 */
#include "parser/ui/scripted_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "parser/ui/form_main.h"

namespace velkor {
namespace {

// Messages reach stderr as they are recorded, so a host's test can read them.
class EchoingScriptedUi : public ScriptedUiServices {
public:
    void showInfo(const std::string& text) override {
        std::fprintf(stderr, "info: %s\n", text.c_str());
        ScriptedUiServices::showInfo(text);
    }
    void showError(const std::string& text) override {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        ScriptedUiServices::showError(text);
    }
};

const char* script() { return std::getenv("VELKOR_PARSER_TEST_SCRIPT"); }

}  // namespace

std::shared_ptr<ScriptedUiServices> scriptedServicesFromEnvironment() {
    if (!script()) return nullptr;
    return std::make_shared<EchoingScriptedUi>();
}

void startScriptedRun(Tform_main& form, const std::shared_ptr<ScriptedUiServices>& services) {
    if (!script() || !services) return;
    // Shared, because the timer's callback goes on using the list after this function has
    // returned.
    auto pending = std::make_shared<QStringList>(QString::fromLocal8Bit(script()).split(';', Qt::SkipEmptyParts));
    auto* timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form, [&form, timer, pending, services] {
        // While a click has a nested dialog open, that dialog is the active modal widget, so ticks
        // pass without taking a step.
        if (!form.session().idle() || QApplication::activeModalWidget() != &form) return;
        if (pending->isEmpty()) {
            timer->stop();
            form.close();
            return;
        }
        const QString step = pending->takeFirst().trimmed();
        // Splits at the first "=": "btn=a=b" names the button "btn" and answers "a=b".
        const qsizetype eq = step.indexOf('=');
        const QString name = eq < 0 ? step : step.left(eq);
        // The answer is queued before the click is posted, so it is there when the file dialog
        // asks.
        if (eq >= 0) services->files.push_back(step.mid(eq + 1).toStdString());
        auto* button = form.findChild<QAbstractButton*>(name);
        if (!button) {
            std::fprintf(stderr, "script: no button %s\n", name.toLocal8Bit().constData());
            return;
        }
        // Clicked from the event loop, after this tick has returned.
        QTimer::singleShot(0, button, [button] { button->click(); });
    });
    QObject::connect(&form, &QDialog::finished, &form, [&form] {
        const std::string log = form.memo_progress->toPlainText().toStdString();
        std::fprintf(stderr, "log:\n%s\n", log.c_str());
    });
    timer->start(20);
}

}  // namespace velkor
