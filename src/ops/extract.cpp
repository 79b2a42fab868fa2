// Extract (members into files of the current directory) and print (members
// on the console).
#include "../library/mox_copy.h"
#include "../library/mox_library.h"
#include "../library/mox_names.h"
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

namespace {

int refuse(ErrorCount& errors, const std::string& display, const char* why) {
    count_error(errors, "%s - %s, not extracted\n", con_shown(display).c_str(), why);
    return -1;
}

void cannot_create(ErrorCount& errors, const std::string& display) {
    count_error(errors, "%s - can't create output file\n", con_shown(display).c_str());
}

// Whether the member may take the file of its name: none, or a plain file
// that may be written and is not the library under another name; false
// after the message that says why not. The file that is there is only
// looked at: the member replaces it once whole.
bool output_allowed(ErrorCount& errors, const std::string& display, const std::string& safe,
                    int library) {
    if (names_no_plain_file(safe)) return refuse(errors, display, "no safe file name"), false;
    int old = plat_create(safe, OPEN_NO_FOLLOW);
    if (old < 0) {
        plat_error e = plat_last_error();
        if (e == PLAT_NOT_FOUND) return true;
        if (e == PLAT_IS_LINK)
            refuse(errors, display, "a symbolic link has that name");
        else
            cannot_create(errors, display);
        return false;
    }
    int same = plat_same_file(old, library);
    (void)plat_close(old); // only opened
    if (same == 0) return true;
    if (same > 0)
        refuse(errors, display, "same file as the library");
    else
        cannot_create(errors, display);
    return false;
}

// The member into a file of its own under a temporary name, which takes
// the member's name once the file is whole: a run that ends early, by a
// signal, a full disk or a size limit, leaves the file of that name as it
// was. Whole is enough: the file is not made durable. The blocks copied,
// or -1 after the message that says why no file was written.
int64_t write_member(ErrorCount& errors, const DirectoryEntry& e, const std::string& display,
                     Library& library, int64_t through) {
    std::string safe = safe_file_name(display);
    if (!output_allowed(errors, display, safe, library.handle)) return -1;
    uint32_t copied = 0;
    auto fill = [&](int out, const std::string&) {
        // The line names the file as it is written, without the dot that
        // the host drops.
        if (safe != display)
            con_printf("  saved as %s\n", con_shown(without_trailing_dot(safe)).c_str());
        copied = acopy(library, int64_t(e.index) * BLOCK_SIZE, out, e.length, false, through);
        return true;
    };
    Replacement r =
        replace_atomically(safe, nullptr, fill, ReplaceTarget::as_named, ReplaceSync::whole_only);
    switch (r.step) {
    case ReplaceStep::replaced:
    case ReplaceStep::not_durable:
        return copied;
    case ReplaceStep::not_written:
        fatal("extract_one: close error on " + con_shown(display));
    case ReplaceStep::kept:
    case ReplaceStep::mode_not_given:
    case ReplaceStep::not_renamed:
        if (!discard_temporary(r)) fatal("can't remove " + con_shown(r.temporary));
        break;
    case ReplaceStep::no_final_name:
    case ReplaceStep::not_plain_file:
    case ReplaceStep::temporary_exists:
    case ReplaceStep::not_created:
        break;
    }
    cannot_create(errors, display);
    return -1;
}

void extract_one(ErrorCount& errors, const DirectoryEntry& e, std::string_view display,
                 Library& library, int64_t library_size, int64_t through, bool print) {
    // As printf would show it: up to a NUL byte that the name may hold.
    con_say("Extracting ", con_shown(display.data()), "\n");
    int64_t start = int64_t(e.index) * BLOCK_SIZE;
    // Nothing of the member is in the file: make no empty file for it.
    if (e.length > 0 && start >= library_size)
        return report_cut_short(errors, std::string(display));
    int64_t copied = print ? acopy(library, start, -1, e.length, true, through)
                           : write_member(errors, e, std::string(display), library, through);
    if (copied < 0 || copied == e.length) return;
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
