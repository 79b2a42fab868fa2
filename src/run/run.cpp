#include "run.h"

#include <cstdarg>

#include "../platform/platform.h"

run_state run;

void fatal(const std::string& message) {
    con_printf("MOX: %s\n", message.c_str());
    if (!run.scratch_file.empty()) {
        plat_delete(run.scratch_file);
        run.scratch_file.clear();
    }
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
}
