// What every least-work program shares: checked host calls, the console
// rule (LF goes out as CR LF, one write for each message once it is whole)
// and the directory of a library. These programs do the benchmark's jobs
// on the happy path only; anything else ends them with status 3, so that a
// case they do not cover fails the output check instead of passing quietly.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace least {

constexpr int BLOCK = 128;
constexpr int ENTRY = 32;
constexpr int MAX_SLOTS = 256;
constexpr unsigned char ACTIVE = 0x00, DELETED = 0xFE, UNUSED = 0xFF;

[[noreturn]] inline void die(const char* what) {
    const char* why = strerror(errno);
    (void)!write(2, "least: ", 7);
    (void)!write(2, what, strlen(what));
    (void)!write(2, ": ", 2);
    (void)!write(2, why, strlen(why));
    (void)!write(2, "\n", 1);
    _exit(3);
}

inline void put(int fd, const void* bytes, size_t n, const char* what) {
    const char* p = static_cast<const char*>(bytes);
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) die(what);
        p += w;
        n -= size_t(w);
    }
}

inline size_t get(int fd, void* bytes, size_t n, const char* what) {
    ssize_t r;
    do r = read(fd, bytes, n);
    while (r < 0 && errno == EINTR);
    if (r < 0) die(what);
    return size_t(r);
}

// A console message in the making: text with LF already turned into CR LF.
struct message {
    char* at;
    char* start;
};

inline char* text(char* at, const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '\n') *at++ = '\r';
        *at++ = s[i];
    }
    return at;
}
inline char* text(char* at, const char* s) {
    return text(at, s, strlen(s));
}

inline char* number(char* at, unsigned v, int width) {
    char d[10];
    int n = 0;
    do d[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    for (int pad = width - n; pad > 0; --pad) *at++ = ' ';
    while (n) *at++ = d[--n];
    return at;
}

inline void say(const char* start, const char* end) {
    put(1, start, size_t(end - start), "console");
}

// The display name of an entry, as a C string: lower case name, '.', ext.
inline size_t display(const unsigned char* e, char out[13]) {
    size_t n = 0;
    for (int i = 1; i < 9 && e[i] != ' '; ++i)
        out[n++] = char(e[i] >= 'A' && e[i] <= 'Z' ? e[i] + 32 : e[i]);
    out[n++] = '.';
    for (int i = 9; i < 12 && e[i] != ' '; ++i)
        out[n++] = char(e[i] >= 'A' && e[i] <= 'Z' ? e[i] + 32 : e[i]);
    out[n] = '\0';
    return strlen(out);
}

inline unsigned u16(const unsigned char* p) {
    return unsigned(p[0] | p[1] << 8);
}

// The directory, read in one call: the largest directory is 64 blocks.
struct directory {
    unsigned char bytes[MAX_SLOTS * ENTRY];
    int slots;
    const unsigned char* entry(int i) const {
        return bytes + i * ENTRY;
    }
};

// The prompt for the slots of a new directory and the answer, read in one
// call; the answer's newline is not echoed, so one is written.
inline int ask_slots() {
    char line[64];
    say(line, text(line, "Number of slots to allocate: "));
    char answer[80];
    size_t got = get(0, answer, sizeof answer, "answer");
    int slots = 0;
    for (size_t i = 0; i < got && answer[i] >= '0' && answer[i] <= '9'; ++i)
        slots = slots * 10 + answer[i] - '0';
    say(line, text(line, "\n"));
    if (slots < 1 || slots > MAX_SLOTS) die("answer beyond the benchmark's");
    return slots;
}

// The slot count from the directory's own entry, once `got` bytes of the
// library's front are in d.
inline void take_slots(directory& d, size_t got) {
    if (got < ENTRY) die("no directory");
    unsigned blocks = u16(d.bytes + 14);
    if (blocks < 1 || blocks > 64 || got < blocks * 4 * ENTRY) die("no library");
    d.slots = int(blocks * 4);
}

inline void read_directory(int fd, directory& d) {
    take_slots(d, get(fd, d.bytes, sizeof d.bytes, "read directory"));
}

// The library's name as the command line gives it.
inline const char* library_name(const char* typed, char* room) {
    if (strchr(typed, '.')) return typed;
    size_t n = strlen(typed);
    memcpy(room, typed, n);
    memcpy(room + n, ".lbr", 5);
    return room;
}

// The library that the command line names, opened for reading, with its
// directory read; its name is returned.
inline const char* open_library(const char* typed, char* room, int& fd, directory& d) {
    const char* lib = library_name(typed, room);
    fd = open(lib, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(lib);
    read_directory(fd, d);
    return lib;
}

// moxx's console text: lines as they are, LF alone.
inline char* plain_text(char* at, const char* s) {
    size_t n = strlen(s);
    memcpy(at, s, n);
    return at + n;
}

// The whole library in memory without a copy: one call, and the pages are
// those of the file cache.
inline const unsigned char* map_file(int fd, size_t size) {
    if (size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) die("mmap");
    return static_cast<const unsigned char*>(p);
}

// The directory from the front of a mapped library.
inline void directory_in(const unsigned char* all, size_t size, directory& d) {
    if (size < ENTRY) die("no directory");
    memcpy(d.bytes, all, size < sizeof d.bytes ? size : sizeof d.bytes);
    take_slots(d, size);
}

// A library opened for reading and mapped whole, with its directory.
inline const unsigned char* map_library(const char* lib, size_t& size, directory& d) {
    int fd = open(lib, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(lib);
    struct stat st;
    if (fstat(fd, &st) != 0) die("fstat");
    size = size_t(st.st_size);
    const unsigned char* all = map_file(fd, size);
    directory_in(all, size, d);
    return all;
}

// A member being taken out: its message, and its bytes within the mapped
// library of `size` bytes.
inline const unsigned char* extracting(const unsigned char* all, size_t size,
                                       const unsigned char* e, const char* name, size_t n,
                                       size_t& length) {
    char line[64];
    char* at = text(line, "Extracting ");
    at = text(at, name, n);
    say(line, text(at, "\n"));
    size_t start = size_t(u16(e + 12)) * BLOCK;
    length = size_t(u16(e + 14)) * BLOCK;
    if (start + length > size) die("member cut short");
    return all + start;
}

// The names of the command line, to be found in the library by display
// name: an open-addressed table, so that 255 names cost 255 lookups.
struct names {
    const char* name[512];
    bool found[512];
    int order[MAX_SLOTS];
    int count;
};

inline unsigned hash(const char* s) {
    unsigned h = 2166136261u;
    for (; *s; ++s) h = (h ^ (unsigned char)*s) * 16777619u;
    return h & 511;
}

inline void collect_names(names& t, int argc, char** argv, int first) {
    t.count = 0;
    for (unsigned i = 0; i < 512; ++i) t.name[i] = nullptr, t.found[i] = false;
    for (int a = first; a < argc; ++a) {
        for (char* c = argv[a]; *c; ++c)
            if (*c >= 'A' && *c <= 'Z') *c = char(*c + 32);
        if (strchr(argv[a], '*') || strchr(argv[a], '?') || strchr(argv[a], '/'))
            die("names beyond the benchmark's");
        unsigned h = hash(argv[a]);
        while (t.name[h]) {
            if (strcmp(t.name[h], argv[a]) == 0) die("duplicate name");
            h = (h + 1) & 511;
        }
        t.name[h] = argv[a];
        t.order[t.count++] = int(h);
    }
}

inline bool selected(names& t, const char* display_name) {
    if (t.count == 0) return true;
    for (unsigned h = hash(display_name); t.name[h]; h = (h + 1) & 511)
        if (strcmp(t.name[h], display_name) == 0) return t.found[h] = true;
    return false;
}

// Every name that selected nothing, in command-line order.
inline int report_unmatched(names& t) {
    int missing = 0;
    for (int i = 0; i < t.count; ++i)
        if (!t.found[t.order[i]]) {
            char line[64];
            char* at = text(line, t.name[t.order[i]]);
            at = text(at, " : not in library.\n");
            say(line, at);
            ++missing;
        }
    return missing;
}

} // namespace least
