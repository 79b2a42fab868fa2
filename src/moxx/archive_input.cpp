// convert ARCHIVE OUTPUT.lbr: the plain files of a zip or tar file (plain,
// gzip or xz), read through libarchive, made into a new library by the
// rules of create. An entry in a subfolder goes in under its file's own
// name (CP/M has no folders); a folder entry holds nothing to take; any
// other entry that is no plain file is skipped and named.
#include <mox/make.h>

#include "create.h"

#ifdef MOXX_ARCHIVE_READERS

#include <archive.h>
#include <archive_entry.h>
#include <cstdio>
#include <memory>

namespace {

struct ArchiveFree {
    void operator()(archive* a) const {
        archive_read_free(a);
    }
};

// The archive's bytes come through the library's reader of host files.
struct Source {
    mox::HostInput input;
    int64_t at = 0; // where the next read starts
    std::vector<unsigned char> buffer = std::vector<unsigned char>(std::size_t(1) << 16);
};

la_ssize_t read_in(archive* a, void* data, const void** at) {
    Source& s = *static_cast<Source*>(data);
    std::size_t got = 0;
    mox::Status read = mox::read_host_input(s.input, s.buffer.data(), s.buffer.size(), got);
    if (!read) {
        // The host's words, as libarchive's own message.
        archive_set_error(a, -1, "%s", read.reason.substr(read.reason.find(": ") + 2).c_str());
        return -1;
    }
    s.at += int64_t(got);
    *at = s.buffer.data();
    return la_ssize_t(got);
}

// A zip's central directory, at its end, is what tells a link from a file:
// the reader seeks to it.
la_int64_t seek_in(archive*, void* data, la_int64_t offset, int whence) {
    Source& s = *static_cast<Source*>(data);
    int64_t to = 0;
    bool from_end = whence == SEEK_END;
    int64_t from_start = whence == SEEK_CUR ? s.at + offset : offset;
    if (!mox::seek_host_input(s.input, from_end ? offset : from_start, from_end, to))
        return ARCHIVE_FATAL;
    s.at = to;
    return to;
}

// What an entry that is no plain file is, for the line that skips it; null
// for a plain file and for a folder.
const char* other_kind(archive_entry* e) {
    if (archive_entry_hardlink(e)) return "a hard link";
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return nullptr;
    case AE_IFDIR:
        return nullptr;
    case AE_IFLNK:
        return "a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK:
        return "a device";
    case AE_IFIFO:
        return "a FIFO";
    case AE_IFSOCK:
        return "a socket";
    default:
        return "not a plain file";
    }
}

// The entry's data, whatever its header says of its size, up to what a
// member holds; false after the message that says why not.
bool read_entry(archive* a, const char* shown, InputFile& file, int64_t& taken) {
    unsigned char chunk[1 << 14];
    for (;;) {
        la_ssize_t got = archive_read_data(a, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) {
            complain("%s: can't read: %s", shown, archive_error_string(a));
            return false;
        }
        if (int64_t(file.bytes.size()) + got > MOST_MEMBER_BYTES) {
            complain("%s: more than a member holds (%lld bytes)", shown,
                     (long long)MOST_MEMBER_BYTES);
            return false;
        }
        if (!take_input(taken, got, file.shown)) return false;
        file.bytes.insert(file.bytes.end(), chunk, chunk + got);
    }
}

// Every plain file of the open archive; false after the messages of each
// that could not be read, or of an archive that could not be read on.
bool read_entries(archive* a, const std::string& path, std::vector<InputFile>& inputs) {
    bool all = true;
    int64_t taken = 0;
    for (;;) {
        archive_entry* e = nullptr;
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) return all;
        if (r < ARCHIVE_WARN) {
            complain("%s: can't read: %s", path.c_str(), archive_error_string(a));
            return false;
        }
        const char* entry_name = archive_entry_pathname(e);
        std::string name = entry_name ? entry_name : "";
        std::string shown = con_shown(name, CON_ERR);
        if (const char* kind = other_kind(e)) {
            complain("%s: %s, skipped", shown.c_str(), kind);
            continue;
        }
        std::size_t slash = name.find_last_of('/');
        if (archive_entry_filetype(e) == AE_IFDIR || slash + 1 == name.size()) continue;
        InputFile file;
        file.shown = name;
        file.name = slash == std::string::npos ? name : name.substr(slash + 1);
        file.has_time = archive_entry_mtime_is_set(e);
        file.seconds = file.has_time ? int64_t(archive_entry_mtime(e)) : 0;
        if (read_entry(a, shown.c_str(), file, taken))
            inputs.push_back(std::move(file));
        else
            all = false;
        if (taken > MOST_INPUT_BYTES) return false;
    }
}

bool read_archive(const std::string& path, std::vector<InputFile>& inputs) {
    Source s;
    mox::Status opened = mox::open_host_input(path, s.input);
    if (!opened) {
        complain("%s: %s", con_shown(path, CON_ERR).c_str(), opened.reason.c_str());
        return false;
    }
    std::unique_ptr<archive, ArchiveFree> owned(archive_read_new());
    archive* a = owned.get();
    bool read = a && archive_read_support_format_zip(a) == ARCHIVE_OK &&
                archive_read_support_format_tar(a) == ARCHIVE_OK &&
                archive_read_support_filter_gzip(a) == ARCHIVE_OK &&
                archive_read_support_filter_xz(a) == ARCHIVE_OK;
    read = read && archive_read_set_seek_callback(a, seek_in) == ARCHIVE_OK;
    if (read && archive_read_open(a, &s, nullptr, read_in, nullptr) != ARCHIVE_OK) {
        complain("%s: not a zip or tar file that convert reads: %s",
                 con_shown(path, CON_ERR).c_str(), archive_error_string(a));
        read = false;
    } else if (read) {
        read = read_entries(a, path, inputs);
    }
    owned.reset();
    return read;
}

} // namespace

int convert_to_library(MoxxState& run) {
    if (run.raw) {
        complain("--raw is for a zip or tar output, not a library");
        return STATUS_NO_LIBRARY;
    }
    std::vector<InputFile> inputs;
    bool read_whole = read_archive(run.libraries.at(0), inputs);
    return make_library(run, run.output, inputs, read_whole);
}

#else

int convert_to_library(MoxxState&) {
    complain("convert into a library is not in this build: it was built without libarchive's "
             "readers");
    return STATUS_NO_LIBRARY;
}

#endif
