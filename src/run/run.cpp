#include "run.h"

#include <algorithm>
#include <cstdarg>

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

const std::vector<std::pair<uint64_t, int>>& file_names_by_hash() {
    auto& order = run.file_name_order;
    if (order.size() == run.file_names.size()) return order;
    order.resize(run.file_names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = {file_name_hash(run.file_names[i].name.c_str()), int(i)};
    std::sort(order.begin(), order.end());
    return order;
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

} // namespace

void fatal(const std::string& message) {
    con_printf("MOX: %s\n", message.c_str());
    std::string scratch = run.scratch_file;
    if (!remove_scratch_file()) con_printf("MOX: can't remove %s\n", scratch.c_str());
    end_run(1);
}

void console_failed(const char* reason) {
    std::string scratch = run.scratch_file;
    if (reason) plat_error_line(("MOX: " + std::string(reason)).c_str());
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
