// SVD4Velkor: the NASVD tool. One optional argument, the GSF project to work on; the exit code is
// 42 when a store succeeded, else 0.

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "nasvd/ui/nasvd_window.h"
#include "platform/qt_ui_services.h"
#include "platform/velkor_application.h"

namespace {

// For the tests that run the program as a process: SVD4VELKOR_TEST_CLICKS names buttons
// ("Btn_RunSVD,Btn_Reconstruct,Btn_StoreGSF"). Each is clicked once the previous step has ended,
// every message box is answered with its default button after its text went to stderr, and the
// window closes after the last click. Without the variable nothing of this runs.
void startScriptedClicks(velkor::TForm_TesterSVD& window) {
    const char* script = std::getenv("SVD4VELKOR_TEST_CLICKS");
    if (!script) return;
    auto* timer = new QTimer(&window);
    auto pending = std::make_shared<QStringList>(QString::fromLocal8Bit(script).split(',', Qt::SkipEmptyParts));
    auto clicking = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, pending, clicking] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (const auto box = velkor::pressDefaultButton(*modal)) {
                std::fprintf(stderr, "%s\n", box->text.toLocal8Bit().constData());
                if (box->pressed) return;
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        if (window.isBusy() || *clicking) return;
        if (pending->isEmpty()) {
            timer->stop();
            window.close();
            return;
        }
        const QString name = pending->takeFirst().trimmed();
        // Clicked from the event loop: a message box the click opens must see this timer again.
        if (auto* button = window.findChild<QAbstractButton*>(name)) {
            *clicking = true;
            QTimer::singleShot(0, button, [button, clicking] {
                button->click();
                *clicking = false;
            });
        }
    });
    timer->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    velkor::VelkorApplication app(argc, argv, velkor::NumberFormat::Regional);
    velkor::TForm_TesterSVD window{velkor::NasvdCommandLine(argc, argv)};
    velkor::installQtUiServices(&window);
    window.show();
    startScriptedClicks(window);
    app.exec();
    window.waitForSteps();
    return window.exitCode();
}
