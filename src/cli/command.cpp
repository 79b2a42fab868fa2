// The run: arguments, library name, file-name list, one operation, exit.
#include <cstring>

#include "../library/library.h"
#include "../ops/ops.h"
#include "../platform/platform.h"
#include "cli.h"

std::string library_name;
std::string run_scratch_file;

void fatal(const std::string& message) {
    con_printf("MOX: %s\n", message.c_str());
    if (!run_scratch_file.empty()) {
        plat_delete(run_scratch_file);
        run_scratch_file.clear();
    }
    throw mox_exit{1};
}

void open_error(const std::string& file_name) {
    con_printf("%s: File open error\n", file_name.c_str());
    throw mox_exit{1};
}

void usage() {
    con_printf("MOX v%d.%d - %s\n", 2, 62, "10 Feb 85");
    con_puts("\nUsage: mox [-]<aledrp> library [files] ...\n");
    con_puts("\nFunctions are:\n\ta - Add files to library (*)\n");
    con_puts("\tl - List library directory\n");
    con_puts("\te - Extract files from library (*)\n");
    con_puts("\td - Delete files in library (*)\n");
    con_puts("\tr - Reorganize library\n");
    con_puts("\tp - Print files in library (*)\n");
    con_puts("\nAssumed library extension is .LBR\n");
    con_puts("\n(*) Wildcards allowed with these functions.\n");
    throw mox_exit{1};
}

int find_substring(const std::string& text, const std::string& part) {
    if (text.empty()) return -1;
    std::size_t at = text.find(part);
    return at == std::string::npos ? -1 : int(at);
}

namespace {

void dispatch(char letter, const std::string& function) {
    switch (letter) {
    case 'a':
        add_members(library_name);
        break;
    case 'd':
        delete_members(library_name);
        break;
    case 'e':
        extract_members(library_name, 0);
        break;
    case 'l':
        list_library(library_name);
        break;
    case 'p':
        extract_members(library_name, 1);
        break;
    case 'r':
        reorganize_library(library_name);
        break;
    default:
        con_printf("err: unrecognized function [%s]\n\n", function.c_str());
        usage();
    }
}

void run(int argc, char** argv) {
    if (argc < 3) usage();
    std::string function = argv[1];
    if (!function.empty() && function[0] == '-') function.erase(0, 1);
    if (!function.empty() && function[0] >= 'A' && function[0] <= 'Z') function[0] += 'a' - 'A';
    char letter = function.empty() ? '\0' : function[0];
    library_name = argv[2];
    if (find_substring(library_name, "*") >= 0 || find_substring(library_name, "?") >= 0)
        fatal("wildcards not allowed in library name");
    if (find_substring(library_name, ".") < 0) library_name += ".lbr";
    collect_file_names(argc, argv, letter);
    dispatch(letter, function);
}

} // namespace

int mox_main(int argc, char** argv) {
    plat_init();
    int status = 0;
    try {
        run(argc, argv);
    } catch (const mox_exit& end) {
        status = end.status;
    }
    con_flush();
    return status;
}

void reset_run_state() {
    for (FileName& f : file_names) f = FileName{};
    name_count = 0;
    error_count = 0;
    library_name.clear();
    run_scratch_file.clear();
    std::memset(directory.data(), 0, sizeof directory);
    slot_count = 0;
    plat_close_all();
    plat_reset();
}
