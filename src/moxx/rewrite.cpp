// What the commands that rewrite a file share: a directory's bytes, and
// how a replacement ended, in the command's words.
#include "../platform/platform.h"
#include "moxx.h"

std::vector<unsigned char> directory_bytes(const DirectoryImage& image, bool sum) {
    // The encoder is given no length, so the buffer must already have room for every slot:
    // slot_count() entries of ENTRY_SIZE bytes each.
    std::vector<unsigned char> bytes(std::size_t(image.slot_count()) * ENTRY_SIZE);
    encode_directory(image, bytes.data(), sum);
    return bytes;
}

bool report_replacement(const char* name, const Replacement& r, std::string reason,
                        const ReplaceWords& words) {
    // An empty reason is filled from the platform's last failure, fetched before a message or
    // removal below could replace it. It must also come before c_str(), since assigning to the
    // string later could leave `why` dangling.
    if (reason.empty() && r.step != ReplaceStep::replaced) reason = plat_failure_reason();
    const char* why = reason.c_str();
    const char* temporary = r.temporary.c_str();
    const char* kept = words.kept;
    switch (r.step) {
    case ReplaceStep::replaced:
        return true;
    case ReplaceStep::not_durable:
        // The rename itself is done, but may not be on disk yet.
        complain("%s: %s, but can't make the rename durable: %s", name, words.done, why);
        return true;
    case ReplaceStep::no_final_name:
        complain("%s: can't examine the name%s: %s", name, kept, why);
        return false;
    case ReplaceStep::not_plain_file:
        complain("%s: not a plain file (a directory, device, FIFO or socket), left as it is%s",
                 name, kept);
        return false;
    // Returning here skips the removal at the end: the temporary file was there already, so it is
    // not this run's to delete.
    case ReplaceStep::temporary_exists:
        complain("%s: can't make %s (it exists: remove it, then run again)%s", name, temporary,
                 kept);
        return false;
    case ReplaceStep::not_created:
        complain("%s: can't make %s: %s%s", name, temporary, why, kept);
        return false;
    case ReplaceStep::not_renamed:
        complain("%s: can't rename %s over it%s: %s", name, temporary, kept, why);
        break;
    case ReplaceStep::mode_not_given:
        complain("%s: can't give %s the access mode of it%s: %s", name, temporary, kept, why);
        break;
    case ReplaceStep::kept:
    case ReplaceStep::not_written:
        complain("%s: can't write %s%s: %s", name, temporary, kept, why);
        break;
    }
    // Only the cases that break arrive here. A removal that fails adds a second message with a
    // freshly fetched reason, as `why` still tells of the first failure.
    if (!discard_temporary(r))
        complain("%s: can't remove %s: %s", name, temporary, plat_failure_reason().c_str());
    return false;
}
