// moxx extract: members into files of one directory, cut to their exact
// size, dated, squeezed ones decoded. The output files are made inside the
// directory's open handle, never through a link and never outside it.
#include <algorithm>
#include <cstring>

#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "moxx.h"

namespace {

struct wanted {
    std::string typed;
    std::string stored; // 11 bytes, '?' where a pattern takes any byte
    bool pattern = false;
    bool found = false;
};

// Names select as in mox: a pattern by its stored form, a plain name by
// the display form that both give.
bool selected(std::vector<wanted>& names, const DirectoryEntry& e) {
    if (names.empty()) return true;
    std::string stored(e.name, 8);
    stored.append(e.ext, 3);
    std::string display = cvt_from_fcb(e.name).c_str();
    bool any = false;
    for (wanted& w : names) {
        bool match =
            w.pattern ? match_fcb(w.stored, stored) != 0
                      : std::strcmp(display.c_str(), cvt_from_fcb(w.stored.c_str()).c_str()) == 0;
        if (match) w.found = any = true;
    }
    return any;
}

// Writes one file; false after the message that says why it was not.
bool write_output(const loaded_library& lib, int directory, const member_facts& m,
                  const member_output& out) {
    const char* member = m.name.c_str();
    std::string safe = safe_file_name(out.name);
    if (names_no_plain_file(safe)) {
        complain("%s: %s: no safe file name for %s, not extracted", lib.name.c_str(), member,
                 out.name.c_str());
        return false;
    }
    // One trailing '.' goes, as in the names that mox makes: "cut." is the
    // file cut.
    std::string host(without_trailing_dot(safe));
    int file = plat_create_in(directory, host, moxx.overwrite);
    if (file < 0) {
        plat_error e = plat_last_error();
        complain("%s: %s: %s %s, not extracted", lib.name.c_str(), member, host.c_str(),
                 e == PLAT_EXISTS     ? "exists (--overwrite replaces it)"
                 : e == PLAT_IS_LINK  ? "is a symbolic link"
                 : e == PLAT_NOT_FILE ? "is not a plain file"
                                      : "can't be created");
        return false;
    }
    if (plat_same_file(file, lib.handle) != 0) {
        (void)plat_close(file); // nothing written through it
        complain("%s: %s: %s is the library itself, not extracted", lib.name.c_str(), member,
                 host.c_str());
        return false;
    }
    if (safe != out.name) say("  %s saved as %s", out.name.c_str(), safe.c_str());
    bool written = plat_file_size(file) == 0 || plat_truncate(file) == 0;
    written =
        written && (out.bytes.empty() ||
                    plat_write(file, out.bytes.data(), out.bytes.size()) == long(out.bytes.size()));
    if (!written) {
        (void)plat_close(file); // the failure is reported just below
        complain("%s: %s: can't write %s", lib.name.c_str(), member, host.c_str());
        return false;
    }
    bool dated = true;
    if (m.has_date) dated = plat_set_local_mtime(file, output_time(m)) == 0;
    if (plat_close(file) != 0) {
        complain("%s: %s: can't write %s", lib.name.c_str(), member, host.c_str());
        return false;
    }
    if (!dated) {
        complain("%s: %s: can't set the date of %s", lib.name.c_str(), member, host.c_str());
        return false;
    }
    return true;
}

// A deleted member's file says so by its name, and never takes a live
// member's: ".deleted" makes a name that no 8.3 name is. The second of one
// name in a run is ".deleted2", and so on.
void name_as_deleted(member_output& out, std::vector<std::string>& taken) {
    std::string base = std::string(without_trailing_dot(out.name)) + ".deleted";
    std::string name = base;
    for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n)
        name = base + std::to_string(n);
    taken.push_back(name);
    out.name = name;
}

// Extracts one member; false when it was not extracted whole.
bool extract_member(const loaded_library& lib, int directory, int slot,
                    std::vector<std::string>& deleted_names) {
    member_facts m = facts_of(lib, slot, false);
    const char* member = m.name.c_str();
    member_output out = make_output(lib, m);
    bool deleted = lib.dir.entries[std::size_t(slot)].status != ACTIVE;
    if (deleted) {
        name_as_deleted(out, deleted_names);
        say("%s (deleted) -> %s", member, out.name.c_str());
    } else if (out.decoded)
        say("%s -> %s", member, out.name.c_str());
    else if (m.kind != KIND_PLAIN && !moxx.raw && out.whole)
        say("%s (%s, kept as stored)", member, kind_name(m.kind));
    else
        say("%s", member);
    if (out.not_text)
        complain("%s: %s: not text (a NUL before its end mark), written unchanged",
                 lib.name.c_str(), member);
    return write_output(lib, directory, m, out) && out.whole;
}

// How many active members `typed` with ".*" added would select: a name
// without '.' selects only members without an extension, which is seldom
// what was meant.
int selected_with_any_extension(const loaded_library& lib, const std::string& typed) {
    char stored[11];
    if (typed.find('.') != std::string::npos || !stored_form(ascii_lowered(typed) + ".*", stored))
        return 0;
    std::vector<wanted> names{wanted{typed, std::string(stored, 11), true, false}};
    int count = 0;
    for (std::size_t i = 1; i < lib.dir.entries.size(); ++i)
        if (lib.dir.entries[i].status == ACTIVE && selected(names, lib.dir.entries[i])) ++count;
    return count;
}

void report_not_found(const loaded_library& lib, const std::vector<wanted>& names) {
    for (const wanted& w : names) {
        if (w.found) continue;
        int more = selected_with_any_extension(lib, w.typed);
        if (more > 0)
            complain("%s: %s: not in the library (%s.* would select %d)", lib.name.c_str(),
                     w.typed.c_str(), w.typed.c_str(), more);
        else
            complain("%s: %s: not in the library", lib.name.c_str(), w.typed.c_str());
        note_status(STATUS_PROBLEM);
    }
}

void extract_members(const loaded_library& lib, int directory, std::vector<wanted>& names) {
    for (wanted& w : names) w.found = false;
    std::vector<std::string> lost;
    if (moxx.deleted) lost = salvage_facts(lib);
    std::vector<std::string> deleted_names;
    for (std::size_t i = 1; i < lib.dir.entries.size(); ++i) {
        const DirectoryEntry& e = lib.dir.entries[i];
        bool live = e.status == ACTIVE;
        if (!(live || (moxx.deleted && e.status != UNUSED)) || !selected(names, e)) continue;
        if (!live && !lost[i].empty()) {
            // Not this run's failure: what the library no longer holds.
            complain("%s: %s (deleted): not whole, %s", lib.name.c_str(),
                     cvt_from_fcb(e.name).c_str(), lost[i].c_str());
            continue;
        }
        if (!extract_member(lib, directory, int(i), deleted_names)) note_status(STATUS_PROBLEM);
    }
    report_not_found(lib, names);
}

// The folder of a library among several: its file's name without the
// extension.
std::string folder_of(const std::string& library) {
    std::string name = library.substr(plat_directory_length(library));
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The folders that the libraries of this run have taken, by the name that
// a host which ignores case compares, with the library that took each.
using taken_folders = std::vector<std::pair<std::string, std::string>>;

// Opens (and makes) the library's own folder inside `directory`; -1 after
// the message that says why not.
int open_folder(const loaded_library& lib, int directory, const std::string& shown,
                taken_folders& taken) {
    std::string folder = folder_of(lib.name);
    const char* library = lib.name.c_str();
    if (folder.empty() || folder == "." || folder == ".." || names_no_plain_file(folder)) {
        complain("%s: no folder name to extract it into, not extracted", library);
        return -1;
    }
    for (const auto& [name, other] : taken)
        if (name == ascii_lowered(folder)) {
            complain("%s: folder %s taken by %s in this run, not extracted", library,
                     folder.c_str(), other.c_str());
            return -1;
        }
    taken.emplace_back(ascii_lowered(folder), lib.name);
    int handle = plat_directory_in(directory, folder);
    if (handle < 0) {
        plat_error e = plat_last_error();
        complain("%s: %s%s %s, not extracted", library, shown.c_str(), folder.c_str(),
                 e == PLAT_IS_LINK    ? "is a symbolic link"
                 : e == PLAT_NOT_FILE ? "is not a directory"
                                      : "can't be made");
        return -1;
    }
    say("%s -> %s%s/", library, shown.c_str(), folder.c_str());
    return handle;
}

} // namespace

int extract_command() {
    std::vector<wanted> names;
    for (const std::string& typed : moxx.names) {
        char stored[11];
        std::string text = ascii_lowered(typed);
        if (text.find('\0') != std::string::npos || !stored_form(text, stored) ||
            plat_directory_length(text) != 0) {
            complain("%s: not a member name", typed.c_str());
            return STATUS_NO_LIBRARY;
        }
        wanted w;
        w.typed = typed;
        w.stored.assign(stored, 11);
        w.pattern = w.stored.find('?') != std::string::npos;
        names.push_back(w);
    }
    // Several libraries go each into a folder of its own, so that two never
    // mix their files.
    bool several = moxx.libraries.size() > 1;
    std::string shown = moxx.directory;
    if (!shown.empty() && plat_directory_length(shown) != shown.size()) shown += '/';
    taken_folders taken;
    int directory = -1;
    for (const std::string& name : moxx.libraries) {
        loaded_library lib;
        if (!load_library(name, lib, LOAD_MAPPED)) continue;
        if (directory < 0) directory = plat_open_directory(moxx.directory);
        if (directory < 0) {
            plat_error e = plat_last_error();
            complain("%s: %s", moxx.directory.empty() ? "." : moxx.directory.c_str(),
                     e == PLAT_NOT_FILE    ? "not a directory"
                     : e == PLAT_NOT_FOUND ? "no such directory"
                                           : "can't open the directory");
            unload_library(lib);
            return STATUS_NO_LIBRARY;
        }
        int into = several ? open_folder(lib, directory, shown, taken) : directory;
        if (into < 0)
            note_status(STATUS_PROBLEM);
        else
            extract_members(lib, into, names);
        if (into >= 0 && into != directory) (void)plat_close(into); // never written
        unload_library(lib);
    }
    if (directory >= 0) (void)plat_close(directory); // opened to make files in, never written
    return moxx.status;
}
