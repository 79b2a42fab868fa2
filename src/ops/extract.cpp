// Extract (members into files of the current directory) and print (members
// on the console).
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

namespace {

int refuse(ErrorCount& errors, const std::string& display, const char* why) {
    count_error(errors, "%s - %s, not extracted\n", con_shown(display).c_str(), why);
    return -1;
}

// The output file for a member, or -1 after the message that says why not.
int create_output(ErrorCount& errors, const std::string& display, int library) {
    std::string safe = safe_file_name(display);
    if (names_no_plain_file(safe)) return refuse(errors, display, "no safe file name");
    // Opened without truncating and never through a link, so that the
    // checks below can still refuse before a byte of it is lost.
    int out = plat_create(safe, CREATE_NO_FOLLOW);
    if (out < 0 && plat_last_error() == PLAT_IS_LINK)
        return refuse(errors, display, "a symbolic link has that name");
    if (out < 0) {
        count_error(errors, "%s - can't create output file\n", con_shown(display).c_str());
        return -1;
    }
    // A file that was already there may be the library under another
    // name. Truncating an empty file is not free: the file system then
    // flushes it at close.
    if (!plat_created_new()) {
        int same = plat_same_file(out, library);
        int64_t size = same == 0 ? plat_file_size(out) : -1;
        bool emptied = same == 0 && size >= 0 && (size == 0 || plat_truncate(out) == 0);
        if (!emptied) {
            (void)plat_close(out); // nothing was written to it
            if (same > 0) return refuse(errors, display, "same file as the library");
            count_error(errors, "%s - can't create output file\n", con_shown(display).c_str());
            return -1;
        }
    }
    // The line names the file as it was written, without the dot that the
    // host drops.
    if (safe != display)
        con_printf("  saved as %s\n", con_shown(without_trailing_dot(safe)).c_str());
    return out;
}

void extract_one(ErrorCount& errors, const DirectoryEntry& e, std::string_view display,
                 Library& library, int64_t library_size, int64_t through, bool print) {
    // As printf would show it: up to a NUL byte that the name may hold.
    con_say("Extracting ", con_shown(display.data()), "\n");
    int64_t start = int64_t(e.index) * BLOCK_SIZE;
    // Nothing of the member is in the file: make no empty file for it.
    if (e.length > 0 && start >= library_size)
        return report_cut_short(errors, std::string(display));
    int out = print ? -1 : create_output(errors, std::string(display), library.handle);
    if (!print && out < 0) return;
    uint32_t copied = acopy(library, start, out, e.length, print, through);
    if (!print && plat_close(out) != 0)
        fatal("extract_one: close error on " + con_shown(display.data()));
    if (copied == e.length) return;
    // The text shown may stop in the middle of a line: the message that
    // names the member must not run on from it.
    if (print) con_puts("\n");
    report_cut_short(errors, std::string(display));
}

} // namespace

Outcome extract_members(Library& library, Selection& selection, ErrorCount& errors, bool print) {
    load(library);
    const DirectoryImage& directory = library.directory;
    int64_t size = plat_file_size(library.handle);
    if (size < 0) fatal("extract_members: can't get the size of the library");
    // The members to copy are known before the first is copied, so that
    // what is read ahead of one is only what others will take.
    // A name may hold a NUL byte from the library: it has a length.
    char display[MAX_SLOTS][13];
    std::size_t length[MAX_SLOTS];
    ChosenSlots chosen{};
    for (std::size_t i = 1; i < directory.entry.size(); ++i) {
        if (directory.entry[i].status != ACTIVE) continue;
        length[i] = cvt_from_fcb(directory.entry[i].name, display[i]);
        chosen[i] = name_selected(selection, display[i]);
    }
    MemberRuns through;
    member_runs(directory, through, &chosen);
    uint64_t left = output_bound(size);
    for (std::size_t i = 1; i < directory.entry.size(); ++i) {
        if (!chosen[i]) continue;
        uint64_t bytes = uint64_t(directory.entry[i].length) * BLOCK_SIZE;
        if (bytes > left) {
            con_say("Extracting ", con_shown(display[i]), "\n");
            static const std::string why = "the run's output would pass " +
                                           std::to_string(WORK_FACTOR) +
                                           " times the library's size";
            refuse(errors, display[i], why.c_str());
            continue;
        }
        left -= bytes;
        extract_one(errors, directory.entry[i], {display[i], length[i]}, library, size, through[i],
                    print);
    }
    (void)close(library); // only read from
    report_unmatched(selection, errors);
    return Outcome{errors.count, false};
}
