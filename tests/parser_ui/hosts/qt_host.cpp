// A Qt program that has its own application object and its own copy of the parser engine and
// core, and loads the parser library by absolute path: qt_host <library> <result file> <driver
// or -> [thread]. The driver, when named, is the test driver of the dialog; with "thread" the call
// comes from a thread other than the application's. The result file receives the function's
// result, the buffer's text, and whether the host's application, locale and own core were still
// as before the call.

#include <dlfcn.h>

#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "parser/parser_dialog_session.h"

using ShowMain = std::int32_t (*)(std::int32_t, std::int32_t, char*);

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    QApplication app(argc, argv);
    if (std::strcmp(argv[3], "-") != 0 && !dlopen(argv[3], RTLD_NOW | RTLD_GLOBAL)) {
        std::fprintf(stderr, "qt_host: %s\n", dlerror());
        return 3;
    }
    std::setlocale(LC_NUMERIC, "C");
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "qt_host: %s\n", dlerror());
        return 3;
    }
    auto show = reinterpret_cast<ShowMain>(dlsym(library, "velkor_parser_showMainAndReturnGSFname"));
    if (!show) return 4;
    char buffer[256];
    std::memset(buffer, 'z', sizeof buffer);
    std::int32_t copied = -1;
    if (argc > 4 && std::strcmp(argv[4], "thread") == 0) std::thread([&] { copied = show(640, 400, buffer); }).join();
    else copied = show(640, 400, buffer);
    // The host's own engine code, unaffected by the library's copy.
    const bool ownCore = velkor::csvDelimiter(1) == ";";
    const bool sameApp = QCoreApplication::instance() == &app;
    const bool sameLocale = localeBefore == std::setlocale(LC_ALL, nullptr);
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 5;
    std::fprintf(out, "%d\n%s\napp=%d locale=%d core=%d\n", static_cast<int>(copied), buffer, sameApp, sameLocale,
                 ownCore);
    std::fclose(out);
    return copied >= 0 && copied < 256 && buffer[copied] == '\0' ? 0 : 6;
}
