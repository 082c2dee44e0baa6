// A Qt program that has its own application object and its own copy of the parser engine and
// core, and loads the parser library by absolute path: qt_host <library> <result file>. The
// result file receives the function's result, the buffer's text, and whether the host's
// application, locale and own core were still as before the call.

#include <dlfcn.h>

#include <QApplication>
#include <QLocale>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/parser_dialog_session.h"

using ShowMain = std::int32_t (*)(std::int32_t, std::int32_t, char*);

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication app(argc, argv);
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
    const std::int32_t copied = show(640, 400, buffer);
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
