#include "run.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "../platform/platform.h"

run_state run;

namespace {

void (*run_ending)(int status) = nullptr;

} // namespace

void end_runs_by(void (*end)(int status)) {
    run_ending = end;
}

void end_run(int status) {
    if (run_ending) run_ending(status);
    throw mox_exit{status};
}

namespace {

// Made for the list as it stands. Each name goes where its hash points or
// in the next free place; a name equal to one already placed stays out, the
// first of them standing for all.
void index_file_names() {
    auto& table = run.file_name_table;
    const auto& names = run.file_names;
    if (table.made) return;
    std::fill(std::begin(table.place), std::end(table.place), uint16_t(0));
    table.first_repeated = -1;
    for (std::size_t i = 0; i < names.size() && i < FILE_NAME_PLACES / 2; ++i) {
        const char* name = names[i].name.c_str();
        std::size_t at = std::size_t(file_name_hash(name)) % FILE_NAME_PLACES;
        for (; table.place[at] != 0; at = (at + 1) % FILE_NAME_PLACES) {
            int earlier = table.place[at] - 1;
            if (names[std::size_t(earlier)].name == name) break;
        }
        if (table.place[at] == 0)
            table.place[at] = uint16_t(i + 1);
        else if (table.first_repeated < 0 || table.place[at] - 1 < table.first_repeated)
            table.first_repeated = table.place[at] - 1;
    }
    table.made = true;
}

} // namespace

int file_name_index(const char* name) {
    index_file_names();
    const auto& table = run.file_name_table;
    for (std::size_t at = std::size_t(file_name_hash(name)) % FILE_NAME_PLACES;
         table.place[at] != 0; at = (at + 1) % FILE_NAME_PLACES) {
        int i = table.place[at] - 1;
        if (std::strcmp(run.file_names[std::size_t(i)].name.c_str(), name) == 0) return i;
    }
    return -1;
}

int first_repeated_file_name() {
    index_file_names();
    return run.file_name_table.first_repeated;
}

void set_scratch_file(const std::string& name) {
    run.scratch_file = name;
    plat_scratch_file(name);
}

namespace {

// True when there was none or it is gone now.
bool remove_scratch_file() {
    if (run.scratch_file.empty()) return true;
    std::string name = run.scratch_file;
    set_scratch_file("");
    return plat_delete(name) == 0;
}

// The data that Add appended in this run go again; false when they could
// not. The library's old directory still stands: Add writes it last.
bool cut_back_appended() {
    int handle = run.appending.handle;
    run.appending.handle = -1;
    return handle < 0 || plat_truncate_to(handle, run.appending.length) == 0;
}

const char* const NOT_CUT_BACK = " - the data of this run stay in it, unreferenced";

} // namespace

void fatal(const std::string& message) {
    con_printf("MOX: %s\n", message.c_str());
    if (!cut_back_appended())
        con_printf("MOX: can't cut %s back to its old length%s\n", run.library_name.c_str(),
                   NOT_CUT_BACK);
    std::string scratch = run.scratch_file;
    if (!remove_scratch_file()) con_printf("MOX: can't remove %s\n", scratch.c_str());
    end_run(1);
}

void console_failed(const char* reason) {
    std::string scratch = run.scratch_file;
    if (reason) plat_error_line(("MOX: " + std::string(reason)).c_str());
    if (!cut_back_appended())
        plat_error_line(
            ("MOX: can't cut " + run.library_name + " back to its old length" + NOT_CUT_BACK)
                .c_str());
    if (!remove_scratch_file()) plat_error_line(("MOX: can't remove " + scratch).c_str());
    end_run(1);
}

void open_error(const std::string& file_name) {
    con_printf("%s: File open error\n", file_name.c_str());
    end_run(1);
}

void count_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
    ++run.error_count;
}

void reset_run() {
    run = run_state{};
    plat_scratch_file("");
}
