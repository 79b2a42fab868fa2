// Add to a new library: the empty directory first (a run broken off later
// leaves an empty library, not a broken one), then each file one message,
// one read and one write of its blocks, and the directory once at the end.
#include "least.h"

using namespace least;

int main(int argc, char** argv) {
    if (argc < 3) die("usage: least-a library files...");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    static names t;
    collect_names(t, argc, argv, 2);
    int fd = open(lib, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) die(lib);
    struct stat ls;
    if (fstat(fd, &ls) != 0) die("fstat");

    char line[64];
    int slots = ask_slots();
    int blocks = (slots + 3) / 4;
    static directory d;
    d.slots = 4 * blocks;
    for (int i = 0; i < d.slots; ++i) {
        unsigned char* e = d.bytes + i * ENTRY;
        e[0] = UNUSED;
        memset(e + 1, ' ', 11);
    }
    d.bytes[0] = ACTIVE;
    d.bytes[14] = (unsigned char)blocks;
    size_t dir_size = size_t(d.slots) * ENTRY;
    put(fd, d.bytes, dir_size, "write directory");

    static unsigned char data[0xFFFF * BLOCK + 1];
    unsigned end = unsigned(blocks);
    int slot = 1;
    for (int a = 2; a < argc; ++a, ++slot) {
        const char* name = argv[a];
        if (slot >= d.slots) die("library full");
        int in = open(name, O_RDONLY | O_CLOEXEC);
        if (in < 0) die(name);
        struct stat st;
        if (fstat(in, &st) != 0) die("fstat");
        if (st.st_dev == ls.st_dev && st.st_ino == ls.st_ino) die("the library itself");
        size_t size = size_t(st.st_size);
        unsigned length = unsigned((size + BLOCK - 1) / BLOCK);
        if (length > 0xFFFF || end > 0xFFFF) die("too large");
        char* at = text(line, "Adding new file ");
        at = text(at, name);
        say(line, text(at, "\n"));
        // One byte more than the size: a short read is the end of the file.
        size_t n = get(in, data, size + 1, name);
        if (n != size) die("file changed size");
        memset(data + n, 0x1A, size_t(length) * BLOCK - n);
        put(fd, data, size_t(length) * BLOCK, "write");

        unsigned char* e = d.bytes + slot * ENTRY;
        e[0] = ACTIVE;
        auto up = [](char x) { return (unsigned char)(x >= 'a' && x <= 'z' ? x - 32 : x); };
        const char* c = name;
        for (int i = 1; i < 9; ++i) e[i] = *c && *c != '.' ? up(*c++) : ' ';
        if (*c && *c != '.') die("name beyond the benchmark's");
        if (*c == '.') ++c;
        for (int i = 9; i < 12; ++i) e[i] = *c ? up(*c++) : ' ';
        if (*c) die("name beyond the benchmark's");
        e[12] = (unsigned char)end, e[13] = (unsigned char)(end >> 8);
        e[14] = (unsigned char)length, e[15] = (unsigned char)(length >> 8);
        end += length;
    }
    if (pwrite(fd, d.bytes, dir_size, 0) != ssize_t(dir_size)) die("write directory");
    return 0;
}
