// A new library of the inputs of create or convert, made whole in memory
// and written through the one path of every replacement, so that a run that
// ends early, by a refusal, a signal or a full disk, leaves no part of it.
// Nothing in it depends on the moment of the run: the same files give the
// same bytes.
#include "create.h"

#include <map>

#include "../codec/encode.h"
#include "../library/new_library.h"
#include "../platform/platform.h"
#include "../run/run.h"

namespace {

// The dates by --date, else by SOURCE_DATE_EPOCH where it is set; false
// after the message that says why the one given is no date.
bool date_rule_of(const MoxxState& run, date_rule& rule) {
    std::string why, epoch;
    if (!run.making.date.empty()) {
        why = fixed_date(run.making.date, rule);
        if (!why.empty()) complain("--date %s: %s", run.making.date.c_str(), why.c_str());
    } else if (plat_environment("SOURCE_DATE_EPOCH", epoch)) {
        why = latest_date(epoch, rule);
        if (!why.empty()) complain("SOURCE_DATE_EPOCH=%s: %s", epoch.c_str(), why.c_str());
    }
    return why.empty();
}

std::string shown_name(const char stored[11]) {
    return std::string(without_trailing_dot(cvt_from_fcb(stored)));
}

// The members' names, each mapped by the one rule; false after a message
// for each file that has none (its name is left all NUL).
bool name_members(const std::vector<InputFile>& inputs, std::vector<new_member>& members) {
    bool named = true;
    members.resize(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string why = member_name_of(inputs[i].name, members[i].stored);
        if (why.empty()) continue;
        complain("%s: no member name for it: %s", con_shown(inputs[i].shown, CON_ERR).c_str(),
                 why.c_str());
        named = false;
    }
    return named;
}

// False after a message for each two members that would share a name.
bool names_distinct(const std::vector<InputFile>& inputs, const std::vector<new_member>& members) {
    bool distinct = true;
    std::map<std::string, std::size_t> taken;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (members[i].stored[0] == '\0') continue; // no name: said already
        auto [at, fresh] = taken.emplace(std::string(members[i].stored, 11), i);
        if (fresh) continue;
        complain("%s and %s would both be the member %s",
                 con_shown(inputs[at->second].shown, CON_ERR).c_str(),
                 con_shown(inputs[i].shown, CON_ERR).c_str(),
                 shown_name(members[i].stored).c_str());
        distinct = false;
    }
    return distinct;
}

// The kinds that the options ask for, in the order they are tried; false
// after a message for each that this build cannot make.
bool asked_kinds(const MakingOptions& m, std::vector<MemberKind>& kinds) {
    const std::pair<bool, MemberKind> asked[] = {
        {m.squeeze, KIND_SQUEEZED}, {m.crunch, KIND_CRUNCHED}, {m.lzh, KIND_LZH_CRUNCHED}};
    bool all = true;
    for (const auto& [given, kind] : asked) {
        if (!given && !m.best) continue;
        if (encodable(kind))
            kinds.push_back(kind);
        else if (given)
            all = (complain("%s members are not made by this build", kind_name(kind)), false);
    }
    return all;
}

// The member in the smallest of the kinds, under the name that its kind
// gives; as it is where none is smaller. The kind it has.
MemberKind compress_member(new_member& m, const std::vector<MemberKind>& kinds) {
    std::string header = header_name_of(m.stored);
    std::vector<unsigned char> best;
    MemberKind chosen = KIND_PLAIN;
    for (MemberKind kind : kinds) {
        std::vector<unsigned char> packed =
            encode_member(kind, header, m.bytes.data(), m.bytes.size());
        if (packed.size() < (chosen == KIND_PLAIN ? m.bytes.size() : best.size())) {
            best = std::move(packed);
            chosen = kind;
        }
    }
    if (chosen != KIND_PLAIN) {
        m.bytes = std::move(best);
        (void)stored_form(compressed_name(chosen, header), m.stored);
    }
    return chosen;
}

// Writes the library's bytes, never over a file that exists unless asked;
// false after the message that says why not (nothing is then left behind).
bool write_library(MoxxState& run, const std::string& output,
                   const std::vector<unsigned char>& bytes) {
    const char* name = output.c_str();
    plat_file_facts facts;
    if (!run.overwrite && plat_entry_of(output, facts) != ENTRY_NONE) {
        existing_file(run, con_shown(output, CON_ERR), ", not written");
        return false;
    }
    // A device or a folder is never replaced by a library, even through a link.
    if (run.overwrite) {
        int old = plat_open_read(output);
        if (old >= 0) (void)plat_close(old); // only looked at
        if (old < 0 && plat_last_error() == PLAT_NOT_FILE) {
            complain("%s: not a plain file, not replaced", name);
            return false;
        }
    }
    std::string reason;
    auto fill = [&](int file, const std::string&) {
        bool done = plat_write(file, bytes.data(), bytes.size()) == long(bytes.size());
        if (!done) reason = plat_failure_reason();
        return done;
    };
    Replacement r = replace_atomically(output, suffixed_temporary_name, fill,
                                       run.overwrite ? ReplaceTarget::existing_or_new
                                                     : ReplaceTarget::new_only);
    // A name taken meanwhile, or by a link that leads nowhere, is not replaced either.
    if (r.step == ReplaceStep::not_renamed && !run.overwrite && plat_last_error() == PLAT_EXISTS) {
        existing_file(run, con_shown(output, CON_ERR), ", not written");
        if (!discard_temporary(r))
            complain("%s: can't remove %s: %s", name, r.temporary.c_str(),
                     plat_failure_reason().c_str());
        return false;
    }
    return report_replacement(name, r, reason, {"written", ", not written"});
}

} // namespace

bool making_options_given(const MoxxState& run) {
    const MakingOptions& m = run.making;
    return m.slots != 0 || !m.date.empty() || m.squeeze || m.crunch || m.lzh || m.best;
}

bool names_new_library(const std::string& output) {
    std::string name = ascii_lowered(output.substr(plat_directory_length(output)));
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".lbr") == 0;
}

namespace {

// What a run makes of its inputs: the members, each one's kind, and
// whether compression was asked for.
struct MadeMembers {
    std::vector<new_member> members;
    std::vector<MemberKind> kinds;
    bool compressing = false;
};

// The members of the inputs by the options: names, dates, text, the kinds
// asked for; false after a message for each problem.
bool make_members(const MoxxState& run, std::vector<InputFile>& inputs, const date_rule& dates,
                  bool fit, MadeMembers& made) {
    std::vector<MemberKind> asked;
    fit = asked_kinds(run.making, asked) && fit;
    made.compressing = !asked.empty();
    std::vector<new_member>& members = made.members;
    fit = name_members(inputs, members) && fit;
    fit = names_distinct(inputs, members) && fit;
    made.kinds.assign(members.size(), KIND_PLAIN);
    for (std::size_t i = 0; fit && i < inputs.size(); ++i) {
        new_member& m = members[i];
        m.date = member_date(dates, inputs[i].has_time, inputs[i].seconds);
        m.bytes = run.text ? cpm_text_of(inputs[i].bytes) : std::move(inputs[i].bytes);
        made.kinds[i] = compress_member(m, asked);
    }
    // A compressed member's name may be that of another file.
    return fit && (!made.compressing || names_distinct(inputs, members));
}

// A line for each member, once the library is written.
void say_members(const std::vector<InputFile>& inputs, const MadeMembers& made) {
    for (std::size_t i = 0; i < made.members.size(); ++i) {
        std::string member = shown_name(made.members[i].stored);
        std::string shown = con_shown(inputs[i].shown);
        std::string line = shown == member ? member : shown + " -> " + member;
        if (made.kinds[i] != KIND_PLAIN)
            line += std::string(" (") + kind_name(made.kinds[i]) + ")";
        else if (made.compressing)
            line += " (stored: no smaller compressed)";
        say("%s", line.c_str());
    }
}

} // namespace

int make_library(MoxxState& run, const std::string& output, std::vector<InputFile>& inputs,
                 bool read_whole) {
    const char* name = output.c_str();
    date_rule dates;
    MadeMembers made;
    bool fit = date_rule_of(run, dates) && read_whole;
    fit = make_members(run, inputs, dates, fit, made);
    const std::vector<new_member>& members = made.members;
    int slots = run.making.slots ? int(run.making.slots) : default_slot_count(members.size());
    std::string problem = fit ? layout_problem(members, slots) : "";
    if (!problem.empty()) complain("%s: %s", name, problem.c_str());
    if (!fit || !problem.empty()) {
        complain("%s: not written", name);
        note_status(run, STATUS_PROBLEM);
        return run.status;
    }
    civil_time when;
    bool dated = library_date(dates, members, when);
    std::vector<unsigned char> bytes = lay_out_library(members, slots, dated ? &when : nullptr);
    if (!write_library(run, output, bytes)) {
        note_status(run, STATUS_PROBLEM);
        summarize_writes(run);
        return run.status;
    }
    ++run.written;
    say_members(inputs, made);
    say("%s: %llu member%s, %d slots, %llu blocks", name, (unsigned long long)members.size(),
        members.size() == 1 ? "" : "s", (slots + 3) / 4 * 4,
        (unsigned long long)(bytes.size() / BLOCK_SIZE));
    return run.status;
}
