// The one entry point of the parser library: the parser dialog shown modally for the caller,
// which gets back the GSF file the user exported.
//
// Threads: a host with an application object of its own calls from that object's thread; a call
// from any other of its threads is refused (result 0, an empty text, a line on stderr), since its
// windows can live on that thread only. A host without one may call from any thread, one call
// after the other: the library then shows every dialog, with an application object made for the
// call and destroyed after it, on a thread of its own that it starts at the first call and keeps
// for the rest of the process. Qt takes the first thread that used it as its main thread for good:
// an application made on another thread would never show a window, and that thread must outlive
// Qt itself, whose exit handlers release the main thread's data once more (a main thread that had
// ended would have it released twice, a heap corruption at exit). So the thread is never joined,
// and the library is never unloaded (linked "nodelete"), since that thread waits in its code. A
// call made while a dialog is open is refused in the same way.

#include <QApplication>
#include <QCheckBox>
#include <QThread>
#include <atomic>
#include <clocale>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/ui_services.h"
#include "parser/parser_dialog_session.h"
#include "parser/parser_thread.h"
#include "parser/ui/form_main.h"
#include "platform/qt_ui_services.h"
#include "platform/velkor_application.h"

namespace {

using namespace velkor;

constexpr std::size_t kBufferSize = 256;

// The GSF file handed back; outlives the dialog of one call.
std::string returnedPath;
std::atomic<bool> inCall{false};

// The application object for a host that has none. Creating one takes the locale of the
// environment; the host's own locale is put back at once.
std::unique_ptr<QApplication> applicationForHost() {
    static int argc = 1;
    static char name[] = "velkor_parser";
    static char* argv[] = {name, nullptr};
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    auto app = std::make_unique<VelkorApplication>(argc, argv, NumberFormat::Regional);
    std::setlocale(LC_ALL, locale.c_str());
    return app;
}

// The library's own user-interface thread (see the top of this file). It waits for one call at a
// time and runs it with an application object made for the call and destroyed after it, on this
// thread, so that nothing of ours outlives a call. The object is made once and never destroyed:
// its thread ends only with the process.
class OwnUiThread {
public:
    static OwnUiThread& instance() {
        static OwnUiThread* const thread = new OwnUiThread;
        return *thread;
    }

    // The application object of the call that runs; null between calls.
    QCoreApplication* application() const { return application_.load(); }

    // Runs call on the thread, starting it first when it does not run yet, and waits for it.
    void run(const std::function<void()>& call) {
        std::unique_lock lock(mutex_);
        if (!thread_.running()) thread_.start([this] { serve(); });
        call_ = &call;
        wake_.notify_all();
        done_.wait(lock, [this] { return call_ == nullptr; });
    }

private:
    OwnUiThread() = default;

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return call_ != nullptr; });
            const std::function<void()>* call = call_;
            lock.unlock();
            runWithApplication(*call);
            lock.lock();
            call_ = nullptr;
            done_.notify_all();
        }
    }

    void runWithApplication(const std::function<void()>& call) {
        std::unique_ptr<QApplication> app;
        try {
            app = applicationForHost();
        } catch (...) {
            std::fprintf(stderr, "velkor_parser: the application object could not be created.\n");
            return;
        }
        application_ = app.get();
        call();
        // What the dialog left for deletion goes with the application.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        application_ = nullptr;
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void()>* call_ = nullptr;  // the call to run; null once it has run
    std::atomic<QCoreApplication*> application_{nullptr};
    ParserThread thread_;  // never joined: the object is never destroyed
};

void runDialog(std::int32_t x, std::int32_t y) {
    Tform_main form;
    form.move(x - form.width() / 2, y - form.height() / 2);
    form.setWindowTitle("VELKOR - kDAQ JSON parser");
    form.cb_outputGSF->setChecked(true);
    form.cb_outputNGP->setChecked(false);
    form.cb_outputCSV->setChecked(false);
    form.cb_outputGSF->setEnabled(false);
    form.updateControls();
    form.exec();
    returnedPath = form.lastGsfExport();
}

// The dialog and the copy of its result, on the thread of the application object in use.
std::int32_t showMain(std::int32_t x, std::int32_t y, char* buffer) {
    std::shared_ptr<UiServices> previous = installUiServices(std::make_shared<QtUiServices>());
    runGuarded([&] { runDialog(x, y); });
    const int copied = copyReturnedPath(returnedPath, buffer, kBufferSize);
    if (copied == 0 && !returnedPath.empty())
        ui().showError("The path of the exported GSF file is longer than " + std::to_string(kBufferSize - 1) +
                       " bytes and cannot be handed back:\n" + returnedPath);
    installUiServices(previous);
    return copied;
}

void refuse(const char* why) { std::fprintf(stderr, "velkor_parser: the parser dialog is not shown: %s\n", why); }

// The result of show, 0 and an empty text when it fails: no exception leaves the library or the
// library's own thread.
template <typename Show>
std::int32_t guarded(char* buffer, const Show& show) noexcept {
    try {
        return show();
    } catch (...) {
        std::fprintf(stderr, "velkor_parser: the parser dialog failed.\n");
        buffer[0] = '\0';
        return 0;
    }
}

std::int32_t call(std::int32_t x, std::int32_t y, char* buffer) {
    returnedPath.clear();
    OwnUiThread& own = OwnUiThread::instance();
    QCoreApplication* existing = QCoreApplication::instance();
    if (!existing || existing == own.application()) {
        std::int32_t result = 0;
        own.run([&] { result = guarded(buffer, [&] { return showMain(x, y, buffer); }); });
        return result;
    }
    if (!qobject_cast<QApplication*>(existing)) {
        refuse("the host's application object cannot show windows.");
        return 0;
    }
    if (QThread::currentThread() != existing->thread()) {
        refuse("called from a thread other than the host's user-interface thread.");
        return 0;
    }
    return showMain(x, y, buffer);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t velkor_parser_showMainAndReturnGSFname(std::int32_t x,
                                                                                                      std::int32_t y,
                                                                                                      char* buffer) {
    if (!buffer) {
        refuse("no buffer was given for the path of the GSF file.");
        return 0;
    }
    buffer[0] = '\0';
    // One dialog at a time: a second call while one is open is refused.
    if (inCall.exchange(true)) {
        refuse("another call of the library shows its dialog.");
        return 0;
    }
    const std::int32_t result = guarded(buffer, [&] { return call(x, y, buffer); });
    returnedPath.clear();
    inCall = false;
    return result;
}
