// moxx create's inputs: files of the host and the plain files of folders,
// each read whole, and what every reader of inputs shares.
#include <mox/make.h>

#include "create.h"

namespace {

// Reads one regular file whole; false after the message that says why not.
bool read_host_file(const std::string& path, InputFile& file, int64_t& taken) {
    std::string shown = con_shown(path, CON_ERR);
    bool counted = true; // take_input said it, if it refused
    auto admit = [&](int64_t size) {
        if (size > MOST_MEMBER_BYTES)
            return mox::Status{false, std::to_string(size) + " bytes, more than a member holds (" +
                                          std::to_string(MOST_MEMBER_BYTES) + ")"};
        counted = take_input(taken, size, path);
        return mox::Status{counted, ""};
    };
    mox::HostFile host;
    mox::Status read = mox::read_host_file(path, admit, host);
    if (!read && counted) complain("%s: %s", shown.c_str(), read.reason.c_str());
    file.shown = path;
    file.name = mox::last_component(path);
    file.bytes = std::move(host.bytes);
    file.has_time = read.ok;
    file.seconds = host.seconds;
    return read.ok;
}

// The files that the words name: a file itself, a folder's plain files in
// name order; false after a message for each that cannot be read.
bool gather_host_files(const std::vector<std::string>& words, std::vector<InputFile>& inputs) {
    bool all = true;
    int64_t taken = 0;
    for (const std::string& word : words) {
        std::vector<std::string> paths{word};
        if (mox::names_folder(word)) {
            std::vector<std::string> names;
            mox::Status listed = mox::folder_files(word, names);
            if (!listed) {
                complain("%s: %s", con_shown(word, CON_ERR).c_str(), listed.reason.c_str());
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

int create_command(MoxxState& run) {
    std::vector<InputFile> inputs;
    bool read_whole = gather_host_files(run.making.inputs, inputs);
    // As in mox: the one rule of the library's file name.
    return make_library(run, mox::library_file_name(run.libraries.at(0)), inputs, read_whole);
}
