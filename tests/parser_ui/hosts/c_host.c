/* A plain C program that loads the parser library by absolute path, as the Velkor program does,
   and shows its dialog: c_host <library> <result file> <driver or -> [callers]. The driver, when
   named, is the test driver of the dialog (loaded first, so that it sees the library's
   application object). callers is a comma-separated list of "main" (a call from the main thread)
   and "thread" (a call from a new thread, waited for before the next call), or "null" (a call
   from the main thread without a buffer, written as its result and an empty text); "main" when
   not given. The result file receives, for each call in turn, the function's result on a line and
   the buffer's text after it, the calls separated by a line break. Exit code 0 when every buffer
   holds a terminated text of exactly that length. */

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*show_main_fn)(int32_t x, int32_t y, char* buffer);

struct call {
    show_main_fn show_main;
    char buffer[256];
    int32_t copied;
};

static void* run_call(void* argument) {
    struct call* c = (struct call*)argument;
    memset(c->buffer, 'z', sizeof c->buffer);
    c->copied = c->show_main(800, 500, c->buffer);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: c_host <library> <result file> <driver or -> [callers]\n");
        return 2;
    }
    if (strcmp(argv[3], "-") != 0 && !dlopen(argv[3], RTLD_NOW | RTLD_GLOBAL)) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 3;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 3;
    }
    struct call c;
    *(void**)(&c.show_main) = dlsym(library, "velkor_parser_showMainAndReturnGSFname");
    if (!c.show_main) {
        fprintf(stderr, "c_host: %s\n", dlerror());
        return 4;
    }
    FILE* out = fopen(argv[2], "wb");
    if (!out) return 5;
    char callers[256];
    snprintf(callers, sizeof callers, "%s", argc > 4 ? argv[4] : "main");
    int status = 0, first = 1;
    for (char* caller = strtok(callers, ","); caller; caller = strtok(NULL, ",")) {
        if (strcmp(caller, "null") == 0) {
            c.copied = c.show_main(800, 500, NULL);
            c.buffer[0] = '\0';
        } else if (strcmp(caller, "thread") == 0) {
            pthread_t thread;
            if (pthread_create(&thread, NULL, run_call, &c) != 0 || pthread_join(thread, NULL) != 0) return 7;
        } else {
            run_call(&c);
        }
        fprintf(out, "%s%d\n%s", first ? "" : "\n", (int)c.copied, c.buffer);
        fflush(out);
        first = 0;
        if (!(c.copied >= 0 && c.copied < 256 && c.buffer[c.copied] == '\0' && strlen(c.buffer) == (size_t)c.copied))
            status = 6;
    }
    fclose(out);
    /* A host may unload the library when it is done with it; the process then ends as usual. */
    dlclose(library);
    return status;
}
