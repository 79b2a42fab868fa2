// unlbr LIBRARY [DIRECTORY]: lists the members of an LBR library, one line
// each, and with DIRECTORY writes each member there as a file, decoded
// where it is squeezed, crunched or CrLZH, under its original name.
// An example of MOX's library (include/mox/mox.h), built as a program
// outside MOX would be: against the installed package.
#include <mox/mox.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string date_of(const mox::Entry& e) {
    if (!e.has_date) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", e.date.year, e.date.month, e.date.day);
    return text;
}

const char* crc_of(mox::Crc crc) {
    switch (crc) {
    case mox::Crc::right:
        return "right";
    case mox::Crc::wrong:
        return "WRONG";
    case mox::Crc::unchecked:
        return "unchecked";
    case mox::Crc::none:
        break;
    }
    return "none";
}

// A file name of the member's: its original name where it was compressed,
// in lower case, any byte but a letter, a digit, '.', '-' or '_' made '_'.
std::string file_name_of(const mox::Entry& e) {
    std::string name = e.decoded_name.empty() ? e.name : e.decoded_name;
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain) c = '_';
    }
    return name == "." || name == ".." || name.empty() ? "_" : name;
}

mox::Status extract(const mox::Library& library, const mox::Entry& e, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wbx");
    if (!file) return {false, "can't create " + path};
    mox::Status s = mox::read_decoded(library, e, [&](const unsigned char* bytes, std::size_t n) {
        if (std::fwrite(bytes, 1, n, file) == n) return mox::Status{};
        return mox::Status{false, "can't write " + path};
    });
    if (std::fclose(file) != 0 && s.ok) s = {false, "can't write " + path};
    if (!s.ok) std::remove(path.c_str());
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: unlbr LIBRARY [DIRECTORY]\n");
        return 2;
    }
    mox::Library library;
    mox::Status opened = mox::open_library(argv[1], mox::Access::read_only, library);
    if (!opened) {
        std::fprintf(stderr, "unlbr: %s: %s\n", argv[1], opened.reason.c_str());
        return 2;
    }
    std::vector<mox::Entry> entries;
    mox::Status listed = mox::list_entries(library, entries);
    int status = listed ? 0 : 1;
    if (!listed) std::fprintf(stderr, "unlbr: %s\n", listed.reason.c_str());
    for (const mox::Entry& e : entries) {
        std::printf("%-12s %-8s %8lld %-10s crc %-9s %s\n", e.name.c_str(),
                    mox::method_name(e.method), static_cast<long long>(e.stored_size),
                    date_of(e).c_str(), crc_of(e.crc), e.decoded_name.c_str());
        if (argc < 3) continue;
        mox::Status written = extract(library, e, std::string(argv[2]) + "/" + file_name_of(e));
        if (!written) {
            std::fprintf(stderr, "unlbr: %s: %s\n", e.name.c_str(), written.reason.c_str());
            status = 1;
        }
    }
    return status;
}
