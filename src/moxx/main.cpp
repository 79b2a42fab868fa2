// moxx: the command line, one command per run, and the run's exit status.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <new>
#include <sstream>

#include <mox/folders.h>
#include <mox/make.h>
#include <mox/select.h>

#include "../platform/console.h"
#include "choose.h"
#include "create.h"

#ifndef MOXX_VERSION
#error "MOXX_VERSION comes from the project's version in CMakeLists.txt"
#endif

// The start-up functions of the libraries that only convert calls (nettle's
// and liblzma's ask the processor what it has, slow under a hypervisor) are
// kept out of the program's start by the link (cmake/moxx-late-init.ld.in)
// and run here, by convert alone, before its first call of them.
#ifdef MOXX_LATE_INIT
extern "C" void (*const moxx_late_init_start[])();
extern "C" void (*const moxx_late_init_end[])();
#endif

namespace {

void start_archive_libraries() {
#ifdef MOXX_LATE_INIT
    for (auto start = moxx_late_init_start; start != moxx_late_init_end; ++start) (*start)();
#endif
}

const char* const COMMANDS[] = {"list", "test", "extract", "stamp", "convert", "create"};
const char* const COMMAND_LIST = "(list, test, extract, stamp, convert, create)";

bool is_command(const std::string& word) {
    for (const char* command : COMMANDS)
        if (word == command) return true;
    return false;
}

// A word that stands for a library among extract's words: a name that ends
// in .lbr, with no wildcard (the shell has expanded those of files).
bool names_library(const std::string& word) {
    std::string name = mox::lowered_name(word);
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".lbr") == 0 &&
           name.find_first_of("*?") == std::string::npos;
}

// extract's words: with "--", the libraries before it and the names after
// it; without, the first word and the words after it that end in .lbr are
// libraries, up to the first that does not, and the rest are names.
void split_extract_words(MoxxState& run, const std::vector<std::string>& words, bool dashes,
                         const std::vector<std::string>& after) {
    std::size_t libraries = words.size();
    if (!dashes) {
        libraries = 1;
        while (libraries < words.size() && names_library(words[libraries])) ++libraries;
    }
    run.libraries.assign(words.begin(), words.begin() + long(libraries));
    run.names.assign(words.begin() + long(libraries), words.end());
    run.names.insert(run.names.end(), after.begin(), after.end());
}

// The one rule of every command that writes files, for a file that exists.
void add_existing_rule(CLI::App* command, MoxxState& run) {
    CLI::Option* overwrite =
        command->add_flag("--overwrite", run.overwrite,
                          "replace files that exist (each made durable before it replaces one)");
    command->add_flag("-n,--skip-existing", run.skip_existing, "leave files that exist, quietly")
        ->excludes(overwrite);
    command->add_flag("-q,--quiet", run.quiet, "no line for each file");
}

// The options of making a library, on create and on convert.
void add_making_options(CLI::App* command, MoxxState& run) {
    MakingOptions& m = run.making;
    command
        ->add_option("--slots", m.slots,
                     "directory slots, the directory's own included (default: the members "
                     "and room for more, in whole blocks of 4)")
        ->check(CLI::Range(1L, mox::MOST_SLOTS));
    command->add_option("--date", m.date,
                        "every date, YYYY-MM-DD[THH:MM[:SS]] (default: each file's time, no "
                        "later than SOURCE_DATE_EPOCH)");
    command->add_flag("--squeeze", m.squeeze,
                      "squeeze members (.?Q?) where that makes them smaller");
    command->add_flag("--crunch", m.crunch, "crunch members (.?Z?, version 2) where smaller");
    command->add_flag("--lzh", m.lzh, "LZH-crunch members (.?Y?, version 2) where smaller");
    command->add_flag("--best", m.best, "each member in the smallest of the three, or as it is");
}

void add_libraries(CLI::App* command, MoxxState& run, const char* what) {
    command->add_option("LIBRARY", run.libraries, what)->required();
}

// CLI11 writes to streams; the text reaches the console through the
// platform like every other output.
void emit(const std::ostringstream& out, const std::ostringstream& err) {
    std::string text = out.str();
    con_write(text.data(), text.size());
    std::string errors = err.str();
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    // The words typed reach the terminal masked, line by line.
    for (std::size_t at = 0, end; at < errors.size(); at = end + 1) {
        end = std::min(errors.find('\n', at), errors.size());
        con_mask(errors.data() + at, end - at, CON_ERR);
    }
    if (!errors.empty()) {
        con_flush();
        plat_error_line(("moxx: " + errors).c_str());
    }
}

// The command line as CLI11 is to take it: "help [COMMAND]" becomes
// "[COMMAND] --help", and of extract's words those after "--" are taken
// apart (`after`), since CLI11 does not tell where a "--" stood. False after
// the message about a word that is no command.
bool prepare_words(std::vector<std::string>& args, bool& dashes, std::vector<std::string>& after) {
    if (args.size() < 2 || args[1].empty() || args[1][0] == '-') return true;
    if (args[1] == "help") {
        if (args.size() > 3) {
            complain("help takes one command %s", COMMAND_LIST);
            return false;
        }
        args.erase(args.begin() + 1);
        args.push_back("--help");
    }
    if (args[1][0] != '-' && !is_command(args[1])) {
        complain("unknown command \"%s\" %s", args[1].c_str(), COMMAND_LIST);
        return false;
    }
    if (args[1] != "extract") return true;
    for (std::size_t i = 2; i < args.size(); ++i)
        if (args[i] == "--") {
            dashes = true;
            after.assign(args.begin() + long(i) + 1, args.end());
            args.resize(i);
            break;
        }
    return true;
}

// Of extract's words, those that are no option: a member name that starts
// with '-' (a label member, "-readme.1st") says how to give it, and any
// other stays what the parser calls it. True when there are none.
bool refuse_extras(const CLI::App& extract) {
    std::vector<std::string> extras = extract.remaining();
    if (extras.empty()) return true;
    mox::Names any;
    std::string others;
    int count = 0;
    for (const std::string& word : extras) {
        if (word.size() > 1 && word[1] != '-' && mox::add_name(any, word)) {
            complain("%s: not an option; put member names after --", word.c_str());
        } else {
            others += " " + word;
            ++count;
        }
    }
    // In the parser's own words.
    if (count > 0)
        complain("The following argument%s not expected:%s\nRun with --help for more information.",
                 count == 1 ? " was" : "s were", others.c_str());
    return false;
}

int run_command(MoxxState& run, int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    bool dashes = false;
    std::vector<std::string> after;
    if (!prepare_words(args, dashes, after)) return STATUS_NO_LIBRARY;
    if (args.size() == 1) {
        complain("a command is needed %s; moxx --help tells more", COMMAND_LIST);
        return STATUS_NO_LIBRARY;
    }
    CLI::App app{"moxx - lists, tests, extracts, stamps, converts and creates LBR libraries, "
                 "read-only where it can",
                 "moxx"};
    app.set_version_flag("--version", "moxx " MOXX_VERSION);
    app.require_subcommand(1, 1);
    app.fallthrough(false);
    // Only the command named first is made, with its options: the others
    // would cost a listing as much as all the rest of its start. Where no
    // command comes first (--help, --version), every one is made.
    auto command = [&](const char* name, const char* what) -> CLI::App* {
        return args[1][0] == '-' || args[1] == name ? app.add_subcommand(name, what) : nullptr;
    };
    auto parsed = [](const CLI::App* command) { return command && command->parsed(); };

    CLI::App* list = command("list", "one line per member, with a header per library");
    if (list) {
        list->add_flag("--all", run.all, "deleted members too");
        list->add_flag("--json", run.json, "the same as JSON");
        add_libraries(list, run, "libraries to list");
    }
    CLI::App* test = command("test", "check CRCs, extents and every compressed member");
    if (test) add_libraries(test, run, "libraries to check");
    std::vector<std::string> words;
    CLI::App* extract = command("extract", "members into files of a directory");
    if (extract) {
        extract->add_option("-C,--directory", run.directory, "where the files go (default: here)");
        extract->add_flag("--raw", run.raw, "stored bytes under stored names, nothing decoded");
        extract->add_flag("--text", run.text, "CP/M text to host text: up to 0x1A, CR LF to LF");
        add_existing_rule(extract, run);
        extract->add_flag("-p,--stdout", run.to_stdout,
                          "the members to standard output, one after another, nothing else");
        extract->add_flag("--sync", run.sync, "make every file durable before it is named");
        extract->add_flag("--deleted", run.deleted,
                          "deleted members too, where they are whole, as NAME.deleted");
        // Words that are no option are looked at after the parse: a member
        // name that starts with '-' gets a message of its own.
        extract->allow_extras();
        extract
            ->add_option(
                "LIBRARY", words,
                "libraries (several: each into a folder of its name), then members to "
                "extract, wildcards allowed (default: all); -- between them when a library "
                "does not end in .lbr, or a member does or starts with -")
            ->required();
    }
    CLI::App* stamp = command("stamp", "add the CRCs that a library lacks");
    if (stamp) add_libraries(stamp, run, "libraries to stamp");
    std::string library;
    CLI::App* convert = command("convert", "members into a zip or tar file, as extract writes "
                                           "them, or a zip or tar file into a new library");
    if (convert) {
        convert->add_flag("--raw", run.raw, "stored bytes under stored names, nothing decoded");
        convert->add_flag("--text", run.text,
                          "CP/M text to host text: up to 0x1A, CR LF to LF (into a library: "
                          "host text to CP/M text)");
        convert->add_flag("--deleted", run.deleted,
                          "deleted members too, where they are whole, as NAME.deleted");
        add_existing_rule(convert, run);
        add_making_options(convert, run);
        convert->add_option("LIBRARY", library, "the library")->required();
        convert
            ->add_option(
                "OUTPUT", run.output,
                "the file to write, its kind from its end: .zip, .tar, .tar.gz, .tgz, .tar.xz; "
                "or .lbr, a library made of a zip or tar file")
            ->required();
    }
    CLI::App* create = command("create", "a new library from files and folders");
    if (create) {
        add_making_options(create, run);
        create->add_flag("--text", run.text,
                         "host text to CP/M text: LF to CR LF, a 0x1A at the end");
        create->add_flag("--overwrite", run.overwrite, "replace a library that exists");
        create->add_option("LIBRARY", library, "the library to make")->required();
        create->add_option("FILE", run.making.inputs, "files, and folders whose plain files go in")
            ->required();
    }
    if (CLI::App* help = command("help", "the help of a command: moxx help COMMAND"))
        help->add_option("COMMAND", "a command");

    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // Made only here: a stream costs a run the setting up of a locale.
        std::ostringstream out, err;
        int code = app.exit(e, out, err);
        emit(out, err);
        return code == 0 ? STATUS_SOUND : STATUS_NO_LIBRARY;
    }
    if (!library.empty()) run.libraries.push_back(library);
    if (parsed(extract) && !refuse_extras(*extract)) return STATUS_NO_LIBRARY;
    if (parsed(extract)) split_extract_words(run, words, dashes, after);
    if (parsed(list)) return list_command(run);
    if (parsed(test)) return test_command(run);
    if (parsed(extract)) return extract_command(run);
    if (parsed(create)) return create_command(run);
    if (parsed(convert)) start_archive_libraries();
    if (parsed(convert) && names_new_library(run.output)) return convert_to_library(run);
    if (parsed(convert) && making_options_given(run)) {
        complain("%s: the options of making a library are for an output that ends in .lbr",
                 run.output.c_str());
        return STATUS_NO_LIBRARY;
    }
    if (parsed(convert)) return convert_command(run);
    if (parsed(stamp)) return stamp_command(run);
    complain("a command is needed %s; moxx --help tells more", COMMAND_LIST);
    return STATUS_NO_LIBRARY;
}

// The temporary files of extract, stamp or convert go with a run that ends
// early, as a signal would remove them; one that stays is named.
void remove_temporaries() {
    std::vector<std::string> left;
    (void)mox::remove_left_files(left);
    for (const std::string& name : left)
        plat_error_line(("moxx: can't remove " + con_shown(name, CON_ERR)).c_str());
}

// How a run ends early: thrown where standard output failed, caught in
// main alone, so that what the run holds is let go on the way out.
struct RunEnded {
    int status;
};

// Standard output failed: one line on standard error (none for a closed
// pipe), and the run ends as a run that could not do its work.
[[noreturn]] void output_failed(const char* reason) {
    if (reason) plat_error_line(("moxx: " + std::string(reason)).c_str());
    remove_temporaries();
    throw RunEnded{STATUS_NO_LIBRARY};
}

} // namespace

int main(int argc, char** argv) {
    if (!plat_init()) return STATUS_NO_LIBRARY;
    con_plain_line_ends();
    con_on_failure(output_failed);
    MoxxState run;
    int status = STATUS_NO_LIBRARY;
    try {
        status = run_command(run, argc, argv);
    } catch (const RunEnded& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        complain("out of memory");
        remove_temporaries();
    }
    con_flush();
    return status;
}
