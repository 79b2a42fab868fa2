// Files written whole into a folder of the host, as an extraction writes
// them: each under a temporary name of its own in the folder, private to
// its user until it is whole, given its bytes, its date and the mode of
// the file that it replaces (or of a new file), then named in one step, so
// that a name in the folder is never opened for writing and a file appears
// there whole or not at all. Names are taken in the folder alone, never
// through a symbolic link. A file that must survive a crash of the system
// before it has its name (one that replaces a file, or one asked to be
// durable) waits in its batch: the batch's files are written, then made
// durable together, then named, and the folder's entries made durable
// once at its end.
//
// Nothing here prints, prompts or ends the process. Every outcome is a
// returned value with its reason in the host's own words. As mox.h states,
// a temporary file is recorded for the whole process, so that an ending
// signal removes it; here the record lasts while the file waits in its
// batch, until it is named or removed. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <mox/mox.h>

namespace mox {

// Which file a handle reaches, to tell one file from another.
struct FileIdentity {
    bool known = false; // false: the host could not tell
    uint64_t volume = 0, index = 0;
};
// The identity of the file open as `handle` (a POSIX file descriptor, as
// the host gives it); `known` false where the host cannot look at it.
FileIdentity identity_of(int handle);
// The identity of the file that `library` has open; `known` false where the
// host cannot look at it.
FileIdentity identity_of(const Library& library);
// Whether the names `one` and `other`, links followed, reach the same
// existing file (a name that reaches no file is no other file's) into
// `same`. Fails with the host's words where that cannot be told.
Status same_file(const std::string& one, const std::string& other, bool& same);

// The host's clock: seconds since 1970 (UTC).
int64_t now_seconds();
// The moment of `date` taken as the host's local time (at midnight where it
// has no time of day) into `seconds` since 1970 (UTC); false where the host
// cannot tell it.
bool local_seconds(const Date& date, int64_t& seconds);

// Whether `name` is one of the temporary names that a batch makes
// (".mox-PROCESS-N.part"): left by a run that was killed, or made by one
// that runs now. A file to write under such a name is refused by the
// caller, which cannot tell it from a leftover.
bool is_temporary_name(const std::string& name);

// A name that a file of a member has here (safe_file_name's) as an entry
// of a zip or tar file carries it to every host that unpacks it: one
// trailing '.' goes, a byte that Windows forbids (the ':' that tar takes for
// a drive among them) becomes '_', and a device name gets a '_' behind its
// base ("con.txt" is "con_.txt").
std::string portable_entry_name(const std::string& safe);

// What became of a file, step by step.
enum class FileStep {
    ready,   // check_file: the name may take it; write_file: written, for name_file
    named,   // whole under its name
    waiting, // whole, waiting in the batch to be made durable and named
    // Refused before anything was made:
    exists,           // a file has the name, and the request does not replace one
    is_kept_file,     // the name reaches the file that the batch never replaces
    may_be_kept_file, // a file has the name, and the kept file could not be told
    is_link,          // a symbolic link has the name
    not_plain_file,   // a directory, device, FIFO or socket has the name
    cannot_look,      // the name could not be looked at
    // Stopped while it was written; its temporary file is removed:
    not_created,    // no temporary file could be made in the folder
    not_filled,     // the fill failed: its reason
    date_not_set,   // the file could not take its date
    mode_not_given, // the file could not take its mode
    // Stopped when it was to be named; its temporary file is removed:
    not_written,  // it could not be made durable, or closed whole
    name_taken,   // a file took the name meanwhile, and is not replaced
    not_named,    // the rename failed
    names_unsure, // finish_files: the folder's entries could not be made durable
};
struct FileOutcome {
    FileStep step = FileStep::ready;
    std::string name;   // the file's name in the folder ("" for names_unsure)
    std::string tag;    // the request's tag
    std::string reason; // the host's words for a failed step; the fill's reason
    // The temporary file's name in the folder, where one was made; and,
    // where a failure could not remove it, the host's words for why not
    // ("" when it is gone).
    std::string temporary;
    std::string not_removed;
    bool replacing = false; // check_file, write_file: a file has the name, and is replaced
};

// One file to write.
struct FileRequest {
    std::string name; // in the folder, without separators
    // Whether a file that has the name is replaced. Without it such a file
    // is refused (exists), and the rename never replaces one that takes
    // the name meanwhile (name_taken).
    bool replace = false;
    // Made durable before it is named, as every file that replaces one is.
    bool durable = false;
    // The file's modification time, in the host's local time (a date
    // without a time of day is taken at midnight).
    bool has_date = false;
    Date date;
    std::string tag; // the caller's own words for the file, given back in its outcomes
};

// The files that one run writes into one folder. A batch that goes with
// files written but not named removes them: none of them is named.
class FileBatch {
  public:
    FileBatch();
    ~FileBatch();
    FileBatch(FileBatch&&) noexcept;
    FileBatch& operator=(FileBatch&&) noexcept;
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;
    struct State;

  private:
    std::unique_ptr<State> state_;
    friend State& state_of(FileBatch&);
};

// Starts `batch` over the folder open as `folder` (a POSIX directory
// descriptor, which the caller keeps open until finish_files and closes),
// which messages show as `shown` ("." or "" for the current one: the
// names that the host records for an ending signal's message are shown
// through it). `never` is a file that no request replaces (the library
// that is read); where it is not known, no file is replaced at all. The
// names of the folder that an earlier run that was killed left go into
// `leftovers`, sorted. Fails only where the batch has files not yet named.
Status start_files(FileBatch& batch, int folder, const std::string& shown,
                   const FileIdentity& never, std::vector<std::string>& leftovers);

// Looks at what has the request's name: `ready` (with `replacing`), or the
// step that refuses it. Asked apart from write_file, so that the caller
// can weigh its own reasons between the look and the write; write_file of
// the same name right after does not look again.
FileOutcome check_file(FileBatch& batch, const FileRequest& request);

// Writes the file's bytes (`fill` gives them to the sink that it is given;
// it may return the sink's failure or its own) into a new temporary file
// of the folder, then its date and its mode: `ready`, the file then waiting
// for name_file, else the step that stopped it (its temporary file removed,
// or `not_removed` saying why not), or the refusal of check_file where it
// was not asked just before. Fails as not_created, with nothing made,
// while the file that write_file wrote before waits for its name_file.
FileOutcome write_file(FileBatch& batch, const FileRequest& request,
                       const std::function<Status(const Sink&)>& fill);

// Names the file that write_file wrote last, or keeps it to wait in the
// batch where it is durable. Its outcome (named, waiting, or the step
// that stopped it) goes into `outcomes`, after those of the waiting files
// that were finished first because no more could wait.
void name_file(FileBatch& batch, std::vector<FileOutcome>& outcomes);

// Every waiting file made durable, then named, each as far as it gets,
// then, where a file was named after its sync, the folder's entries made
// durable once: the outcome of each into `outcomes` in the order met (the
// failed syncs first), and names_unsure where the folder's sync failed.
void finish_files(FileBatch& batch, std::vector<FileOutcome>& outcomes);

} // namespace mox
