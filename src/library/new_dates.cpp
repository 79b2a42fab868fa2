// The dates of a new library: one for all, or each file's own, no later
// than a latest date where one is set.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "new_library.h"
#include "stamps.h"

namespace {

// Turns option text into a date_rule and the rule into dates: fixed_date and latest_date fill it,
// member_date applies it to one file's time, and library_date takes the newest date among the
// members, which must be set by then. A fixed date outranks a latest one.
bool earlier(const civil_time& a, const civil_time& b) {
    auto key = [](const civil_time& t) {
        return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
    };
    return key(a) < key(b);
}

} // namespace

std::string fixed_date(const std::string& text, date_rule& rule) {
    civil_time t{};
    char sep = 0, end = 0;
    int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &sep,
                        &t.hour, &t.minute, &t.second, &end);
    // Three conversions are a date alone, six add hours and minutes (seconds stay 0 from `t{}`),
    // seven add seconds; an eighth means text behind the seconds and is refused.
    bool shape = n == 3 || ((n == 6 || n == 7) && (sep == 'T' || sep == ' '));
    civil_time back;
    uint16_t day = day_number(t);
    // The day number, taken back, gives the same day only for a real one.
    bool real = shape && t.hour <= 23 && t.minute <= 59 && t.second <= 59 && day != 0 &&
                civil_of_stamp(day, 0, back) && back.year == t.year && back.month == t.month &&
                back.day == t.day;
    if (!real)
        return "not a date of 1978-01-01 to 2157-06-06 as YYYY-MM-DD or "
               "YYYY-MM-DDTHH:MM[:SS]";
    rule.fixed = true;
    rule.at = t;
    return "";
}

std::string latest_date(const std::string& text, date_rule& rule) {
    // Eighteen digits always fit in int64_t, so stoll below cannot throw out of range.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return "not a number of seconds since 1970";
    rule.clamped = true;
    rule.latest = std::stoll(text);
    return "";
}

civil_time member_date(const date_rule& rule, bool has_time, int64_t seconds) {
    if (rule.fixed) return rule.at;
    civil_time t = NO_DATE;
    if (!has_time) return t;
    if (!rule.clamped) return plat_local_civil(seconds, t) ? t : NO_DATE;
    // UTC here, not local time, so the host's time zone does not alter a clamped date: seconds 500
    // with latest 300 gives 300.
    civil_of_utc(std::min(seconds, rule.latest), t);
    return t;
}

bool library_date(const date_rule& rule, const std::vector<new_member>& members, civil_time& made) {
    if (rule.fixed) {
        made = rule.at;
        return true;
    }
    made = NO_DATE;
    for (const new_member& m : members)
        if (day_number(m.date) != 0 && earlier(made, m.date)) made = m.date;
    // With no members to take a date from, the latest date itself serves.
    if (members.empty() && rule.clamped) civil_of_utc(rule.latest, made);
    return day_number(made) != 0;
}
