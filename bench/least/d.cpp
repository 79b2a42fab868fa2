// Delete by name: one read of the directory, the status bytes changed in
// memory, one write of the directory.
#include "least.h"

using namespace least;

int main(int argc, char** argv) {
    if (argc < 3) die("usage: least-d library names...");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    static names t;
    collect_names(t, argc, argv, 2);
    int fd = open(lib, O_RDWR | O_CLOEXEC);
    if (fd < 0) die(lib);
    static directory d;
    read_directory(fd, d);
    // Entry 0 may be named ("."), but it stays the directory's own.
    for (int i = 0; i < d.slots; ++i) {
        char name[13];
        display(d.entry(i), name);
        if (selected(t, name) && i > 0) d.bytes[i * ENTRY] = DELETED;
    }
    if (report_unmatched(t)) {
        char line[64];
        say(line, text(line, "errors - library not updated\n"));
        return 0;
    }
    size_t size = size_t(d.slots) * ENTRY;
    if (pwrite(fd, d.bytes, size, 0) != ssize_t(size)) die("write directory");
    return 0;
}
