/*
 * Looks at what a run leaves behind: open descriptors, file times, and the writes in a trace.
 * Descriptor lists come out sorted, and closing the leftovers relies on that order to search the
 * earlier list.
 */
#include "support/files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

std::vector<int> descriptors_open() {
    std::vector<int> open;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return open;
    // Reading the directory takes a descriptor that is listed too; it is gone after closedir, so
    // it is left out.
    int own = dirfd(d);
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != own)
            open.push_back(std::atoi(e->d_name));
    closedir(d);
    std::sort(open.begin(), open.end());
    return open;
}

void close_descriptors_since(const std::vector<int>& before) {
    for (int fd : descriptors_open())
        if (!std::binary_search(before.begin(), before.end(), fd)) close(fd);
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<int> writes_into(const std::string& trace, const std::string& opened) {
    std::vector<int> found;
    int writes = 0, file = -1;
    for (const std::string& line : lines_of(trace)) {
        // The last "= " precedes the result, so one inside the name does no harm. A failed open
        // gives -1, and no write matches until another open.
        if (line.rfind("openat(", 0) == 0 && line.find(opened) != std::string::npos)
            file = std::atoi(line.c_str() + line.rfind("= ") + 2);
        // Its number may serve for another file once it is closed.
        if (file >= 0 && line.rfind("close(" + std::to_string(file) + ")", 0) == 0) file = -1;
        if (line.rfind("write(", 0) != 0) continue;
        // Writes elsewhere count too: descriptors 1, 3, 3 with the file on 3 give 2 and 3.
        ++writes;
        if (file >= 0 && std::atoi(line.c_str() + 6) == file) found.push_back(writes);
    }
    return found;
}
