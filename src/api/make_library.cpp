// A new library's members and its layout, over the model's one way of
// laying out a library and the codecs' encoders.
#include <mox/make.h>

#include <algorithm>

#include "../codec/encode.h"
#include "../library/library.h"
#include "../library/new_library.h"
#include "../platform/platform.h"
#include "api.h"

// Translates the public types for members and dates into the model's own, has the model do the
// work, and turns its answer back: an empty text means success, any other text becomes the reason
// of a failed Status. Compression comes before the layout, because it replaces a member's bytes
// and stored name, which the layout then takes as they are. The layout is checked again just
// before it is made, so a caller that skipped the separate check still gets no bytes for members
// that don't fit. Nothing is kept between calls.
static_assert(mox::MOST_SLOTS == 4L * MAX_FORMAT_BLOCKS, "the public bound is the format's");

namespace mox {

namespace {

civil_time civil_of(const Date& d) {
    return civil_time{d.year, d.month, d.day, d.hour, d.minute, d.second};
}

date_rule rule_of(const Dating& dating) {
    return date_rule{dating.fixed, civil_of(dating.at), dating.clamped, dating.latest};
}

Dating dating_of(const date_rule& rule) {
    return Dating{rule.fixed, date_of(rule.at, true), rule.clamped, rule.latest};
}

// The stored name of 11 characters, blank filled where it is shorter.
void stored_of(const std::string& name, char stored[11]) {
    // Characters past the eleventh are dropped, and no terminating 0 is written: "AB" becomes AB
    // and nine blanks.
    for (std::size_t i = 0; i < 11; ++i) stored[i] = i < name.size() ? name[i] : ' ';
}

// The members as the model lays them out: their bytes stay where they are.
std::vector<new_member> model_of(const std::vector<NewMember>& members) {
    std::vector<new_member> model(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        stored_of(members[i].stored_name, model[i].stored);
        // Only a pointer is taken, so the model is good only while `members` lives and its bytes
        // are not resized or replaced.
        model[i].data = members[i].bytes.data();
        model[i].size = members[i].bytes.size();
        // A year of 0 marks a member without a date.
        model[i].date = members[i].date.year == 0 ? NO_DATE : civil_of(members[i].date);
    }
    return model;
}

// A rule's outcome: "" when it held, else why not.
Status held(const std::string& why) {
    return why.empty() ? Status{} : failed(why);
}

} // namespace

Status member_name_of(std::string_view file_name, std::string& stored) {
    char name[11];
    std::string why = ::member_name_of(file_name, name);
    // On failure `stored` keeps its old value; on success it gets all 11 characters, with no
    // terminator.
    if (why.empty()) stored.assign(name, sizeof name);
    return held(why);
}

std::string shown_member_name(const std::string& stored) {
    char name[11];
    stored_of(stored, name);
    return std::string(without_trailing_dot(cvt_from_fcb(name)));
}

Status fixed_dating(const std::string& text, Dating& dating) {
    // The parse starts from the caller's rule and works on a copy, so a text that is refused
    // leaves `dating` untouched.
    date_rule rule = rule_of(dating);
    std::string why = fixed_date(text, rule);
    if (why.empty()) dating = dating_of(rule);
    return held(why);
}

Status latest_dating(const std::string& text, Dating& dating) {
    date_rule rule = rule_of(dating);
    std::string why = latest_date(text, rule);
    if (why.empty()) dating = dating_of(rule);
    return held(why);
}

bool source_date_epoch(std::string& value) {
    return plat_environment("SOURCE_DATE_EPOCH", value);
}

Date member_date(const Dating& dating, bool has_time, int64_t seconds) {
    civil_time t = ::member_date(rule_of(dating), has_time, seconds);
    // A year of 0 means no date, and goes back as an empty Date instead of through the conversion.
    return t.year == 0 ? Date{} : date_of(t, true);
}

std::vector<unsigned char> cpm_text_of(const std::vector<unsigned char>& host) {
    // The leading :: is needed: without it this function would call itself without end.
    return ::cpm_text_of(host);
}

bool makes(Method method) {
    return method == Method::stored || encodable(kind_of(method));
}

const char* member_kind_name(Method method) {
    return kind_name(kind_of(method));
}

Method compress_member(NewMember& member, const std::vector<Method>& methods) {
    char stored[11];
    stored_of(member.stored_name, stored);
    std::string header = header_name_of(stored);
    std::vector<unsigned char> best;
    Method chosen = Method::stored;
    // Bytes that begin as a compressed member does would be read back as
    // one, and found damaged: such a file goes in compressed however long
    // that makes it, by a method asked for or else by squeezing.
    bool must_pack = kind_of_member(member.bytes.data(), member.bytes.size()) != KIND_PLAIN;
    // A copy, since squeezing may have to be added to what the caller asked for.
    std::vector<Method> tried = methods;
    if (must_pack && std::find(tried.begin(), tried.end(), Method::squeezed) == tried.end())
        tried.push_back(Method::squeezed);
    for (Method method : tried) {
        MemberKind kind = kind_of(method);
        if (kind == KIND_PLAIN || !encodable(kind)) continue;
        std::vector<unsigned char> packed =
            encode_member(kind, header, member.bytes.data(), member.bytes.size());
        // Until a method is chosen `best` is empty and its size means nothing, so the first result
        // is measured against the member itself. For 1000 bytes, a first result of 1000 is
        // dropped, 900 is taken, and a later 900 loses the tie to the earlier method.
        bool first = chosen == Method::stored;
        if (first ? must_pack || packed.size() < member.bytes.size()
                  : packed.size() < best.size()) {
            best = std::move(packed);
            chosen = method;
        }
    }
    if (chosen == Method::stored) return chosen;
    // The member changes only here, after the loop, because each try encodes the original bytes.
    member.bytes = std::move(best);
    (void)stored_form(compressed_name(kind_of(chosen), header), stored);
    member.stored_name.assign(stored, sizeof stored);
    return chosen;
}

int default_slot_count(std::size_t members) {
    return ::default_slot_count(members);
}

Status check_layout(const std::vector<NewMember>& members, long slots) {
    return held(layout_problem(model_of(members), slots));
}

Status lay_out_library(const std::vector<NewMember>& members, int slots, const Dating& dating,
                       const Sink& sink) {
    std::vector<new_member> model = model_of(members);
    Status fits = held(layout_problem(model, slots));
    if (!fits) return fits;
    civil_time made;
    bool dated = library_date(rule_of(dating), model, made);
    // `made` counts only when a date was found; otherwise the layout gets a null pointer.
    std::vector<unsigned char> bytes = ::lay_out_library(model, slots, dated ? &made : nullptr);
    return sink(bytes.data(), bytes.size());
}

} // namespace mox
