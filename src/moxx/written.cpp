// moxx's words for each step at which a library's writing can stop.
#include "written.h"

using mox::WriteStep;

void report_left(const char* name, const mox::Written& w) {
    // `left` is both flag and text: empty means there is nothing to report, otherwise it says why
    // the temporary file could not be removed. Nothing is removed here.
    if (!w.left.empty())
        complain("%s: can't remove %s: %s", name, w.temporary.c_str(), w.left.c_str());
}

bool report_written(const char* name, const mox::Written& w, const ReplaceWords& words) {
    const char* why = w.why.c_str();
    const char* temporary = w.temporary.c_str();
    const char* kept = words.kept;
    switch (w.step) {
    case WriteStep::written:
        return true;
    case WriteStep::not_durable:
        // The rename itself is done, but may not be on disk yet.
        complain("%s: %s, but can't make the rename durable: %s", name, words.done, why);
        // Counts as success, because the new file already stands under its name; the caller goes
        // on as after a full write.
        return true;
    case WriteStep::exists:
        complain("%s exists%s", name, kept);
        break;
    case WriteStep::no_final_name:
        complain("%s: can't examine the name%s: %s", name, kept, why);
        break;
    case WriteStep::not_plain_file:
        complain("%s: not a plain file (a directory, device, FIFO or socket), left as it is%s",
                 name, kept);
        break;
    case WriteStep::temporary_exists:
        complain("%s: can't make %s (it exists: remove it, then run again)%s", name, temporary,
                 kept);
        break;
    case WriteStep::not_created:
        complain("%s: can't make %s: %s%s", name, temporary, why, kept);
        break;
    case WriteStep::not_renamed:
        complain("%s: can't rename %s over it%s: %s", name, temporary, kept, why);
        break;
    case WriteStep::mode_not_given:
        complain("%s: can't give %s the access mode of it%s: %s", name, temporary, kept, why);
        break;
    case WriteStep::not_filled:
    case WriteStep::not_written:
        // With the words that stamp passes, the line reads "NAME: can't write TEMPORARY, library
        // not stamped: WHY"; an empty `kept` drops the middle part.
        complain("%s: can't write %s%s: %s", name, temporary, kept, why);
        break;
    }
    // Every case that breaks ends here, whether or not a temporary file was made, because
    // report_left prints nothing when `left` is empty. Its line follows the failure's own message.
    report_left(name, w);
    return false;
}
