// A new library of the inputs of create or convert, made whole in memory
// and written through the one path of every replacement, so that a run that
// ends early, by a refusal, a signal or a full disk, leaves no part of it.
// Nothing in it depends on the moment of the run: the same files give the
// same bytes.
#include "create.h"

#include <map>
#include <mox/make.h>

#include "written.h"

namespace {

// The dates by --date, else by SOURCE_DATE_EPOCH where it is set; false
// after the message that says why the one given is no date.
bool dating_of(const MoxxState& run, mox::Dating& dating) {
    std::string epoch;
    if (!run.making.date.empty()) {
        mox::Status fixed = mox::fixed_dating(run.making.date, dating);
        if (!fixed) complain("--date %s: %s", run.making.date.c_str(), fixed.reason.c_str());
        return fixed.ok;
    }
    if (!mox::source_date_epoch(epoch)) return true;
    mox::Status latest = mox::latest_dating(epoch, dating);
    if (!latest) complain("SOURCE_DATE_EPOCH=%s: %s", epoch.c_str(), latest.reason.c_str());
    return latest.ok;
}

// The members' names, each mapped by the one rule; false after a message
// for each file that has none (its name is left empty).
bool name_members(const std::vector<InputFile>& inputs, std::vector<mox::NewMember>& members) {
    bool named = true;
    members.resize(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        mox::Status mapped = mox::member_name_of(inputs[i].name, members[i].stored_name);
        if (mapped) continue;
        complain("%s: no member name for it: %s", con_shown(inputs[i].shown, CON_ERR).c_str(),
                 mapped.reason.c_str());
        named = false;
    }
    return named;
}

// False after a message for each two members that would share a name.
bool names_distinct(const std::vector<InputFile>& inputs,
                    const std::vector<mox::NewMember>& members) {
    bool distinct = true;
    std::map<std::string, std::size_t> taken;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& stored = members[i].stored_name;
        if (stored.empty()) continue; // no name: said already
        auto [at, fresh] = taken.emplace(stored, i);
        if (fresh) continue;
        complain("%s and %s would both be the member %s",
                 con_shown(inputs[at->second].shown, CON_ERR).c_str(),
                 con_shown(inputs[i].shown, CON_ERR).c_str(),
                 mox::shown_member_name(stored).c_str());
        distinct = false;
    }
    return distinct;
}

// The methods that the options ask for, in the order they are tried; false
// after a message for each that this build cannot make.
bool asked_methods(const MakingOptions& m, std::vector<mox::Method>& methods) {
    const std::pair<bool, mox::Method> asked[] = {{m.squeeze, mox::Method::squeezed},
                                                  {m.crunch, mox::Method::crunched},
                                                  {m.lzh, mox::Method::crlzh}};
    bool all = true;
    for (const auto& [given, method] : asked) {
        if (!given && !m.best) continue;
        if (mox::makes(method))
            methods.push_back(method);
        else if (given)
            all = (complain("%s members are not made by this build", mox::member_kind_name(method)),
                   false);
    }
    return all;
}

// Writes the library's bytes, never over a file that exists unless asked;
// false after the message that says why not (nothing is then left behind).
bool write_library(MoxxState& run, const std::string& output,
                   const std::vector<unsigned char>& bytes) {
    const char* name = output.c_str();
    auto fill = [&](const mox::Sink& sink) { return sink(bytes.data(), bytes.size()); };
    mox::Written w = mox::write_library_file(
        output, run.overwrite ? mox::WriteTarget::existing_or_new : mox::WriteTarget::new_only,
        fill);
    // A name taken, even by a link that leads nowhere or meanwhile, is not
    // replaced; a device or a folder is never replaced, even through a link.
    if (w.step == mox::WriteStep::exists) {
        existing_file(run, con_shown(output, CON_ERR), ", not written");
        report_left(name, w);
        return false;
    }
    if (w.step == mox::WriteStep::not_plain_file) {
        complain("%s: not a plain file, not replaced", name);
        return false;
    }
    return report_written(name, w, {"written", ", not written"});
}

} // namespace

bool making_options_given(const MoxxState& run) {
    const MakingOptions& m = run.making;
    return m.slots != 0 || !m.date.empty() || m.squeeze || m.crunch || m.lzh || m.best;
}

bool names_new_library(const std::string& output) {
    return mox::names_library_file(output);
}

namespace {

// What a run makes of its inputs: the members, each one's method, and
// whether compression was asked for.
struct MadeMembers {
    std::vector<mox::NewMember> members;
    std::vector<mox::Method> methods;
    bool compressing = false;
};

// The members of the inputs by the options: names, dates, text, the
// methods asked for; false after a message for each problem.
bool make_members(const MoxxState& run, std::vector<InputFile>& inputs, const mox::Dating& dating,
                  bool fit, MadeMembers& made) {
    std::vector<mox::Method> asked;
    fit = asked_methods(run.making, asked) && fit;
    made.compressing = !asked.empty();
    std::vector<mox::NewMember>& members = made.members;
    fit = name_members(inputs, members) && fit;
    fit = names_distinct(inputs, members) && fit;
    made.methods.assign(members.size(), mox::Method::stored);
    for (std::size_t i = 0; fit && i < inputs.size(); ++i) {
        mox::NewMember& m = members[i];
        m.date = mox::member_date(dating, inputs[i].has_time, inputs[i].seconds);
        m.bytes = run.text ? mox::cpm_text_of(inputs[i].bytes) : std::move(inputs[i].bytes);
        made.methods[i] = mox::compress_member(m, asked);
    }
    // A compressed member's name may be that of another file.
    return fit && (!made.compressing || names_distinct(inputs, members));
}

// A line for each member, once the library is written.
void say_members(const std::vector<InputFile>& inputs, const MadeMembers& made) {
    for (std::size_t i = 0; i < made.members.size(); ++i) {
        std::string member = mox::shown_member_name(made.members[i].stored_name);
        std::string shown = con_shown(inputs[i].shown);
        std::string line = shown == member ? member : shown + " -> " + member;
        if (made.methods[i] != mox::Method::stored)
            line += std::string(" (") + mox::member_kind_name(made.methods[i]) + ")";
        else if (made.compressing)
            line += " (stored: no smaller compressed)";
        say("%s", line.c_str());
    }
}

} // namespace

int make_library(MoxxState& run, const std::string& output, std::vector<InputFile>& inputs,
                 bool read_whole) {
    const char* name = output.c_str();
    mox::Dating dating;
    MadeMembers made;
    bool fit = dating_of(run, dating) && read_whole;
    fit = make_members(run, inputs, dating, fit, made);
    const std::vector<mox::NewMember>& members = made.members;
    int slots = run.making.slots ? int(run.making.slots) : mox::default_slot_count(members.size());
    std::vector<unsigned char> bytes;
    mox::Status laid;
    if (fit) {
        laid = mox::lay_out_library(members, slots, dating,
                                    [&](const unsigned char* at, std::size_t count) {
                                        bytes.assign(at, at + count);
                                        return mox::Status{};
                                    });
        if (!laid) complain("%s: %s", name, laid.reason.c_str());
    }
    if (!fit || !laid) {
        complain("%s: not written", name);
        note_status(run, STATUS_PROBLEM);
        return run.status;
    }
    if (!write_library(run, output, bytes)) {
        note_status(run, STATUS_PROBLEM);
        summarize_writes(run);
        return run.status;
    }
    ++run.written;
    say_members(inputs, made);
    say("%s: %llu member%s, %d slots, %llu blocks", name, (unsigned long long)members.size(),
        members.size() == 1 ? "" : "s", (slots + 3) / 4 * 4,
        (unsigned long long)(bytes.size() / mox::LIBRARY_BLOCK));
    return run.status;
}
