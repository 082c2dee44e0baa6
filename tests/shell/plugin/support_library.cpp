// A support library for the tests: records the project and window it was called with in the
// file named by VELKOR_SUPPORT_RECORD.

#include <cstdio>
#include <cstdlib>

namespace velkor {
class TGSF;
}

extern "C" __attribute__((visibility("default"))) void Show_FormNASVD(velkor::TGSF* gsf, void* mainWindow) {
    const char* record = std::getenv("VELKOR_SUPPORT_RECORD");
    if (!record) return;
    if (std::FILE* f = std::fopen(record, "w")) {
        std::fprintf(f, "%p %p", static_cast<void*>(gsf), mainWindow);
        std::fclose(f);
    }
}
