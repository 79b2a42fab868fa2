// The run: arguments, library name, file-name list, one operation, exit.
#include <cstdlib>

#include "../library/library.h"
#include "../ops/ops.h"
#include "../platform/platform.h"
#include "cli.h"

void usage() {
    con_printf("MOX v%s - %s\n", MOX_VERSION, "10 Feb 85");
    con_puts("\nUsage: mox [-]<aledrp> library [files] ...\n");
    con_puts("\nFunctions are:\n\ta - Add files to library (*)\n");
    con_puts("\tl - List library directory\n");
    con_puts("\te - Extract files from library (*)\n");
    con_puts("\td - Delete files in library (*)\n");
    con_puts("\tr - Reorganize library\n");
    con_puts("\tp - Print files in library (*)\n");
    con_puts("\nAssumed library extension is .LBR\n");
    con_puts("\n(*) Wildcards allowed with these functions.\n");
    end_run(1);
}

int find_substring(const std::string& text, const std::string& part) {
    if (text.empty()) return -1;
    std::size_t at = text.find(part);
    return at == std::string::npos ? -1 : int(at);
}

namespace {

void extract_to_files(const std::string& library) {
    extract_members(library, false);
}

void print_members(const std::string& library) {
    extract_members(library, true);
}

struct function_entry {
    char letter;
    void (*operation)(const std::string& library);
};

// clang-format off
const function_entry functions[] = {
    {'a', add_members},
    {'d', delete_members},
    {'e', extract_to_files},
    {'l', list_library},
    {'p', print_members},
    {'r', reorganize_library},
};
// clang-format on

void dispatch(char letter, const std::string& function) {
    for (const function_entry& f : functions)
        if (f.letter == letter) return f.operation(run.library_name);
    con_printf("err: unrecognized function [%s]\n\n", function.c_str());
    usage();
}

void run_command(int argc, char** argv) {
    if (argc < 3) usage();
    std::string function = argv[1];
    if (!function.empty() && function[0] == '-') function.erase(0, 1);
    if (!function.empty()) function[0] = ascii_lower(function[0]);
    char letter = function.empty() ? '\0' : function[0];
    run.library_name = argv[2];
    if (find_substring(run.library_name, "*") >= 0 || find_substring(run.library_name, "?") >= 0)
        fatal("wildcards not allowed in library name");
    if (find_substring(run.library_name, ".") < 0) run.library_name += ".lbr";
    collect_file_names(argc, argv, letter);
    dispatch(letter, function);
}

} // namespace

int mox_main(int argc, char** argv) {
    // Without its standard handles the run could write into its own files.
    if (!plat_init()) {
        plat_error_line("MOX: a closed standard handle could not be opened on the null device");
        return 1;
    }
    con_on_failure(console_failed);
    int status = 0;
    try {
        run_command(argc, argv);
    } catch (const mox_exit& end) {
        status = end.status;
    }
    try {
        con_flush();
    } catch (const mox_exit& end) {
        status = end.status;
    }
    return status;
}

void end_process(int status) {
    // What mox_main does once a run has ended, then the process ends too.
    static bool flushing = false;
    if (!flushing) {
        flushing = true;
        con_flush(); // a flush that fails ends here again, with its own status
    }
    std::exit(status);
}

void reset_run_state() {
    reset_run();
    reset_directory();
    forget_read_ahead();
    plat_close_all();
    plat_reset();
}
