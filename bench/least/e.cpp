// Extract: the library mapped once; each member one message, and a file of
// its own made without a name (one create, one write straight from the
// file cache), named once written, so that a run cut short leaves no part
// of a file. Where the name is taken, the file goes under a temporary name,
// private until written, then renamed over what has it.
#include <cerrno>
#include <cstdio>

#include "least.h"

using namespace least;

int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-e library [names...]");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    static names t;
    collect_names(t, argc, argv, 2);
    static directory d;
    size_t size;
    const unsigned char* all = map_library(lib, size, d);
    mode_t mask = umask(0);
    umask(mask);
    int made = 0;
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
        int unnamed = open(".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (unnamed < 0) die("no unnamed file");
        put(unnamed, member, length, name);
        char entry[64];
        snprintf(entry, sizeof entry, "/proc/self/fd/%d", unnamed);
        bool named = linkat(AT_FDCWD, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0;
        if (!named && errno != EEXIST) die(name);
        if (close(unnamed) != 0) die(name);
        if (named) continue;
        char temporary[64];
        snprintf(temporary, sizeof temporary, ".mox-%d-%d.part", int(getpid()), ++made);
        int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0) die(temporary);
        put(out, member, length, name);
        if (fchmod(out, 0666 & ~mask) != 0 || close(out) != 0) die(temporary);
        if (rename(temporary, name) != 0) die(name);
    }
    report_unmatched(t);
    return 0;
}
