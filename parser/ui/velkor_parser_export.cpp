// The one entry point of the parser library: the parser dialog shown modally for the caller,
// which gets back the GSF file the user exported.

#include <QApplication>
#include <QCheckBox>
#include <QThread>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/ui_services.h"
#include "parser/parser_dialog_session.h"
#include "parser/ui/form_main.h"
#include "parser/ui/scripted_run.h"
#include "platform/qt_ui_services.h"
#include "platform/velkor_application.h"

namespace {

using namespace velkor;

constexpr std::size_t kBufferSize = 256;

// The GSF file handed back; outlives the dialog of one call.
std::string returnedPath;
std::atomic<bool> inCall{false};

// The application object of a call from a host that has none. Creating one takes the locale of
// the environment; the host's own locale is put back at once.
std::unique_ptr<QApplication> applicationForHost() {
    static int argc = 1;
    static char name[] = "velkor_parser";
    static char* argv[] = {name, nullptr};
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    auto app = std::make_unique<VelkorApplication>(argc, argv, NumberFormat::Regional);
    std::setlocale(LC_ALL, locale.c_str());
    return app;
}

// A host with an application object calls from its thread; one without gets one for the call.
bool usableHost(std::unique_ptr<QApplication>& own) {
    QCoreApplication* existing = QCoreApplication::instance();
    if (!existing) {
        own = applicationForHost();
        return true;
    }
    if (!qobject_cast<QApplication*>(existing)) {
        std::fprintf(stderr, "velkor_parser: the host's application object cannot show windows.\n");
        return false;
    }
    if (QThread::currentThread() != existing->thread()) {
        std::fprintf(stderr, "velkor_parser: called from a thread other than the host's user-interface thread.\n");
        return false;
    }
    return true;
}

void runDialog(std::int32_t x, std::int32_t y, const std::shared_ptr<ScriptedUiServices>& scripted) {
    Tform_main form;
    form.move(x - form.width() / 2, y - form.height() / 2);
    form.setWindowTitle("VELKOR - kDAQ JSON parser");
    form.cb_outputGSF->setChecked(true);
    form.cb_outputNGP->setChecked(false);
    form.cb_outputCSV->setChecked(false);
    form.cb_outputGSF->setEnabled(false);
    form.updateControls();
    if (scripted) startScriptedRun(form, scripted);
    form.exec();
    returnedPath = form.lastGsfExport();
}

std::int32_t showMain(std::int32_t x, std::int32_t y, char* buffer) {
    returnedPath.clear();
    std::unique_ptr<QApplication> own;
    if (!usableHost(own)) return 0;
    const auto scripted = scriptedServicesFromEnvironment();
    std::shared_ptr<UiServices> services = scripted;
    if (!services) services = std::make_shared<QtUiServices>();
    std::shared_ptr<UiServices> previous = installUiServices(services);
    runGuarded([&] { runDialog(x, y, scripted); });
    const int copied = copyReturnedPath(returnedPath, buffer, kBufferSize);
    if (copied == 0 && !returnedPath.empty())
        ui().showError("The path of the exported GSF file is longer than " + std::to_string(kBufferSize - 1) +
                       " bytes and cannot be handed back:\n" + returnedPath);
    installUiServices(previous);
    own.reset();
    return copied;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t velkor_parser_showMainAndReturnGSFname(std::int32_t x,
                                                                                                      std::int32_t y,
                                                                                                      char* buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    // One dialog at a time: a second call while one is open is refused.
    if (inCall.exchange(true)) return 0;
    std::int32_t result = 0;
    try {
        result = showMain(x, y, buffer);
    } catch (...) {
        std::fprintf(stderr, "velkor_parser: the parser dialog failed.\n");
        result = 0;
        buffer[0] = '\0';
    }
    returnedPath.clear();
    inCall = false;
    return result;
}
