// Extract: the library mapped once; each member one message, one create and
// one write straight from the file cache.
#include "least.h"

using namespace least;

// Members come out in directory order, not in the order the names were typed; with no names,
// selected() takes every active one. A name held only by a deleted entry is reported as not in the
// library, and the exit status is still 0.
int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-e library [names...]");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    static names t;
    collect_names(t, argc, argv, 2);
    static directory d;
    size_t size;
    const unsigned char* all = map_library(lib, size, d);
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] != ACTIVE) continue;
        char name[13];
        size_t n = display(e, name);
        if (!selected(t, name)) continue;
        size_t length;
        const unsigned char* member = extracting(all, size, e, name, n, length);
        for (size_t k = 0; k < n; ++k)
            if (name[k] == '/' || name[k] == '\\' || (unsigned char)name[k] < 0x20 ||
                name[k] == 0x7F)
                die("name beyond the benchmark's");
        // O_EXCL ends the run when the file exists, so two members with one display name stop at
        // the second.
        int out = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out < 0) die(name);
        put(out, member, length, name);
    }
    report_unmatched(t);
    return 0;
}
