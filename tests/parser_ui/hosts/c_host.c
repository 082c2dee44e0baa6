/* A plain C program that loads the parser library by absolute path, as the Velkor program does,
   and shows its dialog: c_host <library> <result file>. The result file receives the function's
   result on the first line and the buffer's text after it. Exit code 0 when the buffer holds a
   terminated text of exactly that length. */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*show_main_fn)(int32_t x, int32_t y, char* buffer);

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: c_host <library> <result file>\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 3;
    }
    show_main_fn show_main;
    *(void**)(&show_main) = dlsym(library, "velkor_parser_showMainAndReturnGSFname");
    if (!show_main) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 4;
    }
    char buffer[256];
    memset(buffer, 'z', sizeof buffer);
    const int32_t copied = show_main(800, 500, buffer);
    FILE* out = fopen(argv[2], "wb");
    if (!out) return 5;
    fprintf(out, "%d\n%s", (int)copied, buffer);
    fclose(out);
    return copied >= 0 && copied < 256 && buffer[copied] == '\0' && strlen(buffer) == (size_t)copied ? 0 : 6;
}
