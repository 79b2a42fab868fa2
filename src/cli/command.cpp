// The run: arguments, library name, file-name list, one operation, exit.
#include "../library/library.h"
#include "../ops/ops.h"
#include "../platform/platform.h"
#include "cli.h"

// Exits with status 1. run_command comes here both for too few arguments and for a letter that is
// not in the table.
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

// Gives the index of the first match or -1. Empty text gives -1 even for an empty part, which find
// alone would place at 0.
int find_substring(const std::string& text, const std::string& part) {
    if (text.empty()) return -1;
    std::size_t at = text.find(part);
    return at == std::string::npos ? -1 : int(at);
}

namespace {

using Function = Outcome (*)(Library&, Selection&, ErrorCount&);

Outcome print_members(Library& library, Selection& names, ErrorCount& errors) {
    return extract_members(library, names, errors, true);
}

Outcome extract_to_files(Library& library, Selection& names, ErrorCount& errors) {
    return extract_members(library, names, errors, false);
}

struct FunctionEntry {
    char letter;
    Function function;
};

// Add, List and Reorganize read the names without marking them.
// clang-format off
const FunctionEntry functions[] = {
    {'a', [](Library& l, Selection& s, ErrorCount& c) { return add_members(l, s, c); }},
    {'d', delete_members},
    {'e', extract_to_files},
    {'l', [](Library& l, Selection& s, ErrorCount& c) { return list_library(l, s, c); }},
    {'p', print_members},
    {'r', [](Library& l, Selection& s, ErrorCount& c) { return reorganize_library(l, s, c); }},
};
// clang-format on

Function function_of(char letter) {
    // The letter must match exactly, so the caller lowers it first; '\0', from an empty function
    // argument, matches no entry.
    for (const FunctionEntry& f : functions)
        if (f.letter == letter) return f.function;
    return nullptr;
}

void run_command(int argc, char** argv) {
    // argv[0] counts too: three arguments are the program, the function and the library, and file
    // names start at argv[3].
    if (argc < 3) usage();
    std::string function = argv[1];
    // Only one dash is dropped and only the first letter selects: "-Extract" becomes "extract" and
    // runs 'e', while "--e" leaves "-e", whose '-' matches nothing.
    if (!function.empty() && function[0] == '-') function.erase(0, 1);
    if (!function.empty()) function[0] = ascii_lower(function[0]);
    char letter = function.empty() ? '\0' : function[0];
    std::string typed = argv[2];
    if (find_substring(typed, "*") >= 0 || find_substring(typed, "?") >= 0)
        fatal("wildcards not allowed in library name");
    Library library(library_file_name(typed));
    ErrorCount errors;
    // An unknown letter also takes members here; it is turned down only after the names are
    // resolved, so a bad name is reported first.
    NameSource source = letter == 'a' ? NameSource::files : NameSource::members;
    Selection names = make_selection(argc, argv, source, library);
    Function run = function_of(letter);
    if (!run) {
        con_printf("err: unrecognized function [%s]\n\n", con_shown(function).c_str());
        usage();
    }
    // The returned Outcome is not used: a normal return leaves the status in mox_main at 0, and
    // another status gets there by a mox_exit.
    run(library, names, errors);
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
    // Flushed outside the first try, so that output written before a caught mox_exit is flushed
    // too; a mox_exit from the flush replaces the earlier status.
    try {
        con_flush();
    } catch (const mox_exit& end) {
        status = end.status;
    }
    return status;
}
