#include "run.h"

#include <cstdarg>

#include "../platform/platform.h"

run_state run;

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

} // namespace

void fatal(const std::string& message) {
    con_printf("MOX: %s\n", message.c_str());
    std::string scratch = run.scratch_file;
    if (!remove_scratch_file()) con_printf("MOX: can't remove %s\n", scratch.c_str());
    throw mox_exit{1};
}

void console_failed(const char* reason) {
    std::string scratch = run.scratch_file;
    if (reason) plat_error_line(("MOX: " + std::string(reason)).c_str());
    if (!remove_scratch_file()) plat_error_line(("MOX: can't remove " + scratch).c_str());
    throw mox_exit{1};
}

void open_error(const std::string& file_name) {
    con_printf("%s: File open error\n", file_name.c_str());
    throw mox_exit{1};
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
