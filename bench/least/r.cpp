// Reorganize: the old library mapped once; the new one built under the
// temporary name in one gathering write (its directory and every live
// member), made durable, and renamed over the old one.
#include <cstdio> // rename only: no stream is used
#include <sys/uio.h>

#include "least.h"

using namespace least;

int main(int argc, char** argv) {
    if (argc != 2) die("usage: least-r library");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    // A link to the library would have to be followed: not covered here.
    struct stat st;
    if (lstat(lib, &st) != 0) die(lib);
    if (!S_ISREG(st.st_mode)) die("library beyond the benchmark's");
    const char* base = strrchr(lib, '/');
    size_t dir_length = base ? size_t(base + 1 - lib) : 0;
    base = lib + dir_length;
    size_t stem = 0;
    while (base[stem] && base[stem] != '.' && stem < 8) ++stem;
    char temporary[4096 + 16];
    memcpy(temporary, lib, dir_length + stem);
    memcpy(temporary + dir_length + stem, ".tmp", 5);

    int old = open(lib, O_RDONLY | O_CLOEXEC);
    if (old < 0) die(lib);
    int fresh = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fresh < 0) die(temporary);
    size_t size = size_t(st.st_size);
    const unsigned char* all = map_file(old, size);
    static directory d;
    directory_in(all, size, d);

    char line[64];
    char* at = text(line, "Old library has ");
    at = number(at, unsigned(d.slots), 0);
    say(line, text(at, " slots\n"));
    int slots = ask_slots();
    int blocks = (slots + 3) / 4;
    // The fresh directory is made over the old one in memory: only status
    // and name are set, index and length of an unused slot stay as they were.
    static directory n;
    memcpy(n.bytes, d.bytes, size_t(d.slots) * ENTRY);
    n.slots = 4 * blocks;
    for (int i = 0; i < n.slots; ++i) {
        unsigned char* e = n.bytes + i * ENTRY;
        e[0] = UNUSED;
        memset(e + 1, ' ', 11);
    }
    n.bytes[0] = ACTIVE;
    n.bytes[14] = (unsigned char)blocks;

    static iovec pieces[MAX_SLOTS + 1];
    pieces[0] = {n.bytes, size_t(n.slots) * ENTRY};
    int next = 1;
    unsigned end = unsigned(blocks);
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] != ACTIVE) continue;
        at = text(line, "Copying: ");
        memcpy(at, e + 1, 8), at += 8;
        *at++ = '.';
        memcpy(at, e + 9, 3), at += 3;
        say(line, text(at, "\n"));
        if (next == n.slots || end > 0xFFFF) die("no room");
        unsigned index = u16(e + 12), length = u16(e + 14);
        if (size_t(index + length) * BLOCK > size) die("member cut short");
        unsigned char* ne = n.bytes + next * ENTRY;
        memcpy(ne, e, ENTRY);
        ne[12] = (unsigned char)end, ne[13] = (unsigned char)(end >> 8);
        pieces[next++] = {const_cast<unsigned char*>(all) + size_t(index) * BLOCK,
                          size_t(length) * BLOCK};
        end += length;
    }
    size_t total = 0;
    for (int i = 0; i < next; ++i) total += pieces[i].iov_len;
    if (writev(fresh, pieces, next) != ssize_t(total)) die("write");
    if (fchmod(fresh, st.st_mode & 07777) != 0) die("fchmod");
    if (fsync(fresh) != 0) die("fsync");
    if (rename(temporary, lib) != 0) die("rename");
    char dir[4096 + 2];
    memcpy(dir, lib, dir_length);
    memcpy(dir + dir_length, dir_length ? "" : ".", dir_length ? 1 : 2);
    int df = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (df < 0 || fsync(df) != 0) die("directory");
    return 0;
}
