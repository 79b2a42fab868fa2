// moxx create's inputs: files of the host and the plain files of folders,
// each read whole, and what every reader of inputs shares.
#include "../platform/platform.h"
#include "create.h"

namespace {

// Reads one regular file whole; false after the message that says why not.
bool read_host_file(const std::string& path, InputFile& file, int64_t& taken) {
    const char* shown = path.c_str();
    int handle = open_input(path);
    if (handle < 0) return false;
    plat_file_facts facts;
    bool read = plat_look(handle, facts);
    if (read && facts.size > MOST_MEMBER_BYTES) {
        complain("%s: %lld bytes, more than a member holds (%lld)",
                 con_shown(shown, CON_ERR).c_str(), (long long)facts.size,
                 (long long)MOST_MEMBER_BYTES);
        (void)plat_close(handle); // only read from
        return false;
    }
    if (read && !take_input(taken, facts.size, path)) {
        (void)plat_close(handle); // only read from
        return false;
    }
    if (read) {
        file.bytes.resize(std::size_t(facts.size));
        long got = plat_read(handle, file.bytes.data(), file.bytes.size());
        read = got == long(file.bytes.size());
        file.has_time = plat_file_seconds(handle, file.seconds);
        read = read && file.has_time;
    }
    if (!read)
        complain("%s: can't read: %s", con_shown(shown, CON_ERR).c_str(),
                 plat_failure_reason().c_str());
    (void)plat_close(handle); // only read from
    file.shown = path;
    file.name = path.substr(plat_directory_length(path));
    return read;
}

// The files that the words name: a file itself, a folder's plain files in
// name order; false after a message for each that cannot be read.
bool gather_host_files(const std::vector<std::string>& words, std::vector<InputFile>& inputs) {
    bool all = true;
    int64_t taken = 0;
    for (const std::string& word : words) {
        // "" would be the current folder to the platform.
        int directory = word.empty() ? -1 : plat_open_directory(word);
        std::vector<std::string> paths{word};
        if (directory >= 0) {
            (void)plat_close(directory); // only looked at
            std::vector<std::string> names;
            if (!plat_list_files(word, names)) {
                complain("%s: can't read the folder: %s", con_shown(word, CON_ERR).c_str(),
                         plat_failure_reason().c_str());
                all = false;
                continue;
            }
            std::string folder = word.empty() || word.back() == '/' ? word : word + "/";
            paths.clear();
            for (const std::string& n : names) paths.push_back(folder + n);
        }
        for (const std::string& path : paths) {
            inputs.emplace_back();
            if (!read_host_file(path, inputs.back(), taken)) {
                inputs.pop_back();
                all = false;
            }
            if (taken > MOST_INPUT_BYTES) return false;
        }
    }
    return all;
}

} // namespace

bool take_input(int64_t& taken, int64_t size, const std::string& shown) {
    taken += size;
    if (taken <= MOST_INPUT_BYTES) return true;
    complain("%s: the inputs come to more than %lld bytes, more than a library can take",
             con_shown(shown, CON_ERR).c_str(), (long long)MOST_INPUT_BYTES);
    return false;
}

int open_input(const std::string& path) {
    int handle = plat_open_read(path);
    if (handle < 0)
        complain("%s: can't open: %s", con_shown(path, CON_ERR).c_str(),
                 plat_last_error() == PLAT_NOT_FILE ? "not a plain file"
                                                    : plat_failure_reason().c_str());
    return handle;
}

int create_command(MoxxState& run) {
    std::vector<InputFile> inputs;
    bool read_whole = gather_host_files(run.making.inputs, inputs);
    // As in mox: the one rule of the library's file name.
    return make_library(run, library_file_name(run.libraries.at(0)), inputs, read_whole);
}
