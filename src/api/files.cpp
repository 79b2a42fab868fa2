// Files written whole into a folder, through the one replacement of the
// model in its batched form.
#include <mox/files.h>

#include "../library/library.h"
#include "../platform/platform.h"
#include "../platform/text.h"
#include "api.h"

namespace mox {

namespace {

// The look that check_file took, for the write_file that follows it.
struct NameLook {
    // Set by check_file and cleared by write_file once it takes the look up, so one look serves
    // one write.
    bool valid = false;
    std::string name;
    bool replace = false;
    NameRefusal refusal = NameRefusal::none;
    // What examine_in_batch found, where replace above is only what the request allowed.
    // write_file passes it on to begin_replacement and to the choice of durability.
    bool replacing = false;
    std::string reason;
};

ReplaceTarget target_of(const FileRequest& request) {
    return request.replace ? ReplaceTarget::in_folder : ReplaceTarget::new_in_folder;
}

FileStep step_of(NameRefusal refusal) {
    switch (refusal) {
    case NameRefusal::none:
        break;
    case NameRefusal::link:
        return FileStep::is_link;
    case NameRefusal::not_plain_file:
        return FileStep::not_plain_file;
    case NameRefusal::exists:
        return FileStep::exists;
    case NameRefusal::kept_file:
        return FileStep::is_kept_file;
    case NameRefusal::may_be_kept_file:
        return FileStep::may_be_kept_file;
    case NameRefusal::unknown:
        return FileStep::cannot_look;
    }
    return FileStep::ready;
}

civil_time civil_of(const Date& date) {
    // A date without a time stands for midnight, whatever its hour, minute and second fields hold.
    if (!date.has_time) return {date.year, date.month, date.day, 0, 0, 0};
    return {date.year, date.month, date.day, date.hour, date.minute, date.second};
}

// A failed replacement's temporary file removed; the outcome says why not
// where it stays.
void discard(const Replacement& r, FileOutcome& outcome) {
    outcome.temporary = r.temporary;
    if (r.temporary.empty()) return;
    // The reason is asked straight after the failed call, before another platform call can put its
    // own in place.
    if (!discard_temporary(r)) outcome.not_removed = plat_failure_reason();
}

// The outcome of a file that the batch finished: named, or removed after
// the step that stopped it.
FileOutcome finished(const BatchOutcome& done) {
    FileOutcome o;
    o.name = done.name;
    o.tag = done.tag;
    o.temporary = done.r.temporary;
    if (done.r.step == ReplaceStep::replaced) {
        // Returns ahead of discard: the file has taken its name, and only one that was stopped
        // leaves a temporary to remove.
        o.step = FileStep::named;
        return o;
    }
    o.reason = done.reason;
    // A failed write is told first, and name_taken is asked only of a file whose content was
    // written.
    o.step = done.r.step == ReplaceStep::not_written ? FileStep::not_written
             : done.name_taken                       ? FileStep::name_taken
                                                     : FileStep::not_named;
    discard(done.r, o);
    return o;
}

void take_finished(const BatchOutcomes& done, std::vector<FileOutcome>& outcomes) {
    for (const BatchOutcome& one : done) outcomes.push_back(finished(one));
}

} // namespace

struct FileBatch::State {
    ReplaceBatch batch;
    // The batch holds a pointer to this. A move of FileBatch hands over the State without moving
    // it, so the pointer stays good.
    plat_file_facts never{};
    NameLook look;
    // True from a write_file that succeeded until name_file takes the file over. In that time
    // batch.begun holds an open handle and a temporary that the destructor must clear up.
    bool begun = false;
    bool begun_durable = false; // it replaces a file, or was asked to be durable
    ~State() {
        // Files not named are worth nothing: none of them takes its name.
        if (begun) {
            (void)plat_close(batch.begun.handle);
            (void)discard_temporary(batch.begun.r);
        }
        // These were handed to the batch by name_file but have no name yet. Each handle is closed
        // before its temporary is removed, since some hosts refuse to remove an open file.
        for (ReplaceBatch::Pending& p : batch.waiting) {
            (void)plat_close(p.handle);
            (void)discard_temporary(p.r);
        }
    }
};

FileBatch::FileBatch() : state_(std::make_unique<State>()) {}
// Defaulted here and not where the class is declared, because unique_ptr needs the whole State to
// destroy it.
FileBatch::~FileBatch() = default;
FileBatch::FileBatch(FileBatch&&) noexcept = default;
FileBatch& FileBatch::operator=(FileBatch&&) noexcept = default;

// The batch must not be one that was moved from: its state_ is null then, and this dereferences
// it.
FileBatch::State& state_of(FileBatch& batch) {
    return *batch.state_;
}

FileIdentity identity_of(int handle) {
    plat_file_facts facts;
    if (!plat_look(handle, facts)) return {};
    return {true, facts.volume, facts.index};
}

FileIdentity identity_of(const Library& library) {
    return identity_of(state_of(library).library.handle);
}

Status same_file(const std::string& one, const std::string& other, bool& same) {
    // The answer has three values: above 0 for the same file, 0 for different ones, below 0 for a
    // failure. A failure also leaves same false, so the Status must be looked at first.
    int answer = plat_names_same_file(one, other);
    same = answer > 0;
    return answer < 0 ? failed(plat_failure_reason()) : Status{};
}

int64_t now_seconds() {
    return plat_now_seconds();
}

bool local_seconds(const Date& date, int64_t& seconds) {
    return plat_local_seconds(civil_of(date), seconds);
}

std::string portable_entry_name(const std::string& safe) {
    std::string name(::without_trailing_dot(safe));
    // Bytes are replaced before the device test below, so that the test sees the name as it will
    // be used.
    for (char& c : name)
        if (windows_forbidden_byte(static_cast<unsigned char>(c))) c = '_';
    // The underscore goes in front of the first dot, or at the end where there is none, when find
    // gives npos and min picks the size. A device name "con.txt" becomes "con_.txt", and "con"
    // becomes "con_".
    if (windows_device_name(name))
        name.insert(name.begin() + long(std::min(name.find('.'), name.size())), '_');
    return name;
}

bool is_temporary_name(const std::string& name) {
    return plat_is_temporary_name(name);
}

Status start_files(FileBatch& files, int folder, const std::string& shown,
                   const FileIdentity& never, std::vector<std::string>& leftovers) {
    FileBatch::State& s = state_of(files);
    // The reset below would drop the record of open handles and temporaries, and nothing could
    // close or remove them afterwards.
    if (s.begun || !s.batch.waiting.empty())
        return failed("the batch has files that are not named yet");
    ReplaceBatch& batch = s.batch;
    batch = ReplaceBatch{};
    batch.folder = folder;
    batch.shown = shown;
    s.never = plat_file_facts{0, true, never.volume, never.index};
    // An identity that isn't known is passed as a null pointer with never_unknown set, so the
    // batch never compares against empty facts.
    batch.never = never.known ? &s.never : nullptr;
    batch.never_unknown = !never.known;
    // A look taken in the former folder must not serve a write in this one.
    s.look = {};
    // Listed before this batch writes anything, so none of its own temporaries are among them.
    leftovers = plat_temporaries_in(folder);
    return {};
}

FileOutcome check_file(FileBatch& files, const FileRequest& request) {
    FileBatch::State& s = state_of(files);
    NameLook& look = s.look;
    look = NameLook{};
    look.valid = true;
    look.name = request.name;
    look.replace = request.replace;
    look.refusal = examine_in_batch(s.batch, request.name, target_of(request), look.replacing);
    // Only unknown comes from a failure of the host. The other refusals are findings, for which
    // the last failure would be an unrelated one.
    if (look.refusal == NameRefusal::unknown) look.reason = plat_failure_reason();
    FileOutcome o;
    o.step = step_of(look.refusal);
    o.name = request.name;
    o.tag = request.tag;
    o.reason = look.reason;
    o.replacing = look.replacing;
    return o;
}

FileOutcome write_file(FileBatch& files, const FileRequest& request,
                       const std::function<Status(const Sink&)>& fill) {
    FileBatch::State& s = state_of(files);
    FileOutcome o;
    o.name = request.name;
    o.tag = request.tag;
    // The batch has room for one begun file, so name_file must come between two writes. The look
    // is left as it was, and the same request can be tried again after that.
    if (s.begun) {
        o.step = FileStep::not_created;
        o.reason = "the file written before is not named yet";
        return o;
    }
    // An earlier look counts only for the same name and the same replace. One taken for "a.txt"
    // without replace is taken anew when the write allows replacing.
    if (!s.look.valid || s.look.name != request.name || s.look.replace != request.replace) {
        FileOutcome looked = check_file(files, request);
        if (looked.step != FileStep::ready) return looked;
    }
    s.look.valid = false;
    if (s.look.refusal != NameRefusal::none) {
        o.step = step_of(s.look.refusal);
        o.reason = s.look.reason;
        return o;
    }
    o.replacing = s.look.replacing;
    Status filled;
    std::string date_failure;
    auto fill_file = [&](int handle, const std::string&) {
        Sink write = [&](const unsigned char* bytes, std::size_t count) -> Status {
            // An empty piece succeeds without a call to the host, and a short write counts as a
            // failure.
            if (count > 0 && plat_write(handle, bytes, count) != long(count))
                return failed(plat_failure_reason());
            return {};
        };
        filled = fill(write);
        if (!filled) return false;
        // The date is set after the last byte, since a later write would move the file's time on
        // to now.
        if (request.has_date && plat_set_local_mtime(handle, civil_of(request.date)) != 0) {
            date_failure = plat_failure_reason();
            return false;
        }
        return true;
    };
    Replacement r =
        begin_replacement(s.batch, request.name, o.replacing, target_of(request), fill_file);
    switch (r.step) {
    case ReplaceStep::replaced:
        s.begun = true;
        // Replacing a file, it is durable before it has the name.
        s.begun_durable = o.replacing || request.durable;
        s.batch.begun.tag = request.tag;
        o.temporary = r.temporary;
        o.step = FileStep::ready;
        return o;
    case ReplaceStep::kept:
        // fill_file returns false in two ways: the caller's fill failed, which leaves filled
        // false, or the date could not be set. The reason for the date was kept at the time of the
        // failure.
        o.step = !filled ? FileStep::not_filled : FileStep::date_not_set;
        o.reason = !filled ? filled.reason : date_failure;
        break;
    case ReplaceStep::mode_not_given:
        o.step = FileStep::mode_not_given;
        o.reason = s.batch.failure;
        break;
    default:
        o.step = FileStep::not_created;
        o.reason = s.batch.failure;
        break;
    }
    // Every step but replaced comes here, with its reason already in the outcome, so a failed
    // removal is told beside it and not in its place.
    discard(r, o);
    return o;
}

void name_file(FileBatch& files, std::vector<FileOutcome>& outcomes) {
    FileBatch::State& s = state_of(files);
    // After a write_file that failed there is nothing to name, and the call adds no outcome.
    if (!s.begun) return;
    // Cleared before the batch takes the file over, or the destructor would close and discard it a
    // second time.
    s.begun = false;
    ReplaceBatch& batch = s.batch;
    BatchOutcomes done;
    bool waits = false;
    // Its name and tag: the batch's record of it goes with the call.
    BatchOutcome own{batch.begun.name, batch.begun.tag, batch.begun.r, "", false};
    own.r = finish_replacement(
        batch, s.begun_durable ? ReplaceSync::durable : ReplaceSync::whole_only, waits, done);
    own.reason = batch.failure;
    // The last error and the batch's failure are read before take_finished, whose discards call
    // the platform and may change the error.
    own.name_taken = own.r.step == ReplaceStep::not_renamed && plat_last_error() == PLAT_EXISTS;
    take_finished(done, outcomes);
    // A file that waits gets two outcomes: waiting now, and its final one from a later name_file
    // or finish_files. The tag links the two. Files that this call finished stand before it in the
    // list.
    if (!waits) return outcomes.push_back(finished(own));
    FileOutcome o;
    o.step = FileStep::waiting;
    o.name = own.name;
    o.tag = own.tag;
    o.temporary = own.r.temporary;
    outcomes.push_back(o);
}

void finish_files(FileBatch& files, std::vector<FileOutcome>& outcomes) {
    FileBatch::State& s = state_of(files);
    BatchOutcomes done;
    finish_batch(s.batch, done);
    take_finished(done, outcomes);
    // This outcome speaks for the batch as a whole, so it has no name or tag. It can follow files
    // already told as named.
    if (close_batch(s.batch) == ReplaceStep::replaced) return;
    FileOutcome o;
    o.step = FileStep::names_unsure;
    o.reason = plat_failure_reason();
    outcomes.push_back(o);
}

} // namespace mox
