// moxx: the command line, one command per run, and the run's exit status.
#include <CLI/CLI.hpp>
#include <new>
#include <sstream>

#include "../platform/platform.h"
#include "../run/run.h"
#include "moxx.h"

#ifndef MOXX_VERSION
#error "MOXX_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

// As in mox, a library name without an extension means NAME.lbr.
std::string with_extension(const std::string& name) {
    std::string last = name.substr(plat_directory_length(name));
    return last.find('.') == std::string::npos ? name + ".lbr" : name;
}

void add_libraries(CLI::App* command, const char* what) {
    command->add_option("LIBRARY", moxx.libraries, what)->required();
}

// CLI11 writes to streams; the text reaches the console through the
// platform like every other output.
void emit(const std::ostringstream& out, const std::ostringstream& err) {
    std::string text = out.str();
    con_write(text.data(), text.size());
    std::string errors = err.str();
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    if (!errors.empty()) {
        con_flush();
        plat_error_line(("moxx: " + errors).c_str());
    }
}

int run_command(int argc, char** argv) {
    CLI::App app{"moxx - lists, tests, extracts and stamps LBR libraries, read-only where it can",
                 "moxx"};
    app.set_version_flag("--version", "moxx " MOXX_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough(false);

    CLI::App* list = app.add_subcommand("list", "one line per member, with a header per library");
    list->add_flag("--all", moxx.all, "deleted members too");
    list->add_flag("--json", moxx.json, "the same as JSON");
    add_libraries(list, "libraries to list");

    CLI::App* test = app.add_subcommand("test", "check CRCs, extents and squeezed members");
    add_libraries(test, "libraries to check");

    CLI::App* extract = app.add_subcommand("extract", "members into files of a directory");
    extract->add_option("-C,--directory", moxx.directory, "where the files go (default: here)");
    extract->add_flag("--raw", moxx.raw, "stored bytes under stored names, nothing decoded");
    extract->add_flag("--text", moxx.text, "CP/M text to host text: up to 0x1A, CR LF to LF");
    extract->add_flag("--overwrite", moxx.overwrite, "replace files that exist");
    extract->add_flag("--deleted", moxx.deleted,
                      "deleted members too, where they are whole, as NAME.deleted");
    std::string library;
    extract->add_option("LIBRARY", library, "the library")->required();
    extract->add_option("NAME", moxx.names, "members to extract, wildcards allowed (default: all)");

    CLI::App* stamp = app.add_subcommand("stamp", "add the CRCs that a library lacks");
    add_libraries(stamp, "libraries to stamp");

    std::ostringstream out, err;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e, out, err);
        emit(out, err);
        return code == 0 ? STATUS_SOUND : STATUS_NO_LIBRARY;
    }
    if (!library.empty()) moxx.libraries.push_back(library);
    for (std::string& name : moxx.libraries) name = with_extension(name);
    if (list->parsed()) return list_command();
    if (test->parsed()) return test_command();
    if (extract->parsed()) return extract_command();
    return stamp_command();
}

// Standard output failed: one line on standard error (none for a closed
// pipe), and the run ends as a run that could not do its work.
[[noreturn]] void output_failed(const char* reason) {
    if (reason) plat_error_line(("moxx: " + std::string(reason)).c_str());
    end_run(STATUS_NO_LIBRARY);
}

} // namespace

int main(int argc, char** argv) {
    if (!plat_init()) return STATUS_NO_LIBRARY;
    con_plain_line_ends();
    con_on_failure(output_failed);
    int status = STATUS_NO_LIBRARY;
    try {
        status = run_command(argc, argv);
    } catch (const mox_exit& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        complain("out of memory");
    }
    con_flush();
    return status;
}
