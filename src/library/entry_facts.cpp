#include "entry_facts.h"

#include <algorithm>

#include "stamps.h"

namespace {

// Reserved bytes all set (0xFFFF) hold no stamp, as all clear do.
bool dated(uint16_t day) {
    return day != 0 && day != 0xFFFF;
}

// A date's time is kept only where it is a valid time of day; the day
// stands either way.
void take_date(const DirectoryEntry& e, int day_at, int time_at, bool& has, bool& has_time,
               civil_time& when) {
    uint16_t day = stamp_u16(e.reserved, day_at);
    has = dated(day);
    if (has) has_time = civil_of_stamp(day, stamp_u16(e.reserved, time_at), when);
}

} // namespace

EntryFacts entry_facts(const DirectoryEntry& e, int64_t file_size) {
    EntryFacts f;
    f.blocks = e.length;
    f.start = int64_t(e.index) * BLOCK_SIZE;
    int64_t reach = std::max<int64_t>(0, file_size - f.start);
    f.in_file = uint32_t(std::min<int64_t>(e.length, reach / BLOCK_SIZE));
    f.in_file_bytes = std::size_t(std::min<int64_t>(int64_t(e.length) * BLOCK_SIZE, reach));
    f.pad = e.reserved[STAMP_PAD_COUNT];
    f.size = int64_t(f.blocks) * BLOCK_SIZE;
    if (f.blocks > 0 && f.pad < BLOCK_SIZE) f.size -= f.pad;
    take_date(e, STAMP_CREATE_DATE, STAMP_CREATE_TIME, f.has_created, f.created_has_time,
              f.created);
    take_date(e, STAMP_CHANGE_DATE, STAMP_CHANGE_TIME, f.has_changed, f.changed_has_time,
              f.changed);
    f.stored_crc = stamp_u16(e.reserved, STAMP_CRC);
    return f;
}
