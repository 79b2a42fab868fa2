#include "run.h"

#include <cstdarg>

#include "../platform/platform.h"

namespace {

// The name of a scratch file that could not be removed, "" when there was
// none or it is gone now.
std::string remove_scratch_file() {
    std::string name = plat_scratch_name();
    return plat_remove_scratch_file() ? std::string() : name;
}

// The name of a library that Add appended to and that could not be cut back
// to its old length, "" when there was none or it is cut back. Its old
// directory still stands: Add writes it last.
std::string cut_back_appended() {
    std::string name;
    return plat_cut_back(name) ? std::string() : name;
}

const char* const NOT_CUT_BACK = " back to its old length - the data of this run stay in it, "
                                 "unreferenced";

} // namespace

void end_run(int status) {
    plat_end_run(status);
    throw mox_exit{status};
}

void fatal(const std::string& message) {
    con_printf("MOX: %s\n", message.c_str());
    std::string appended = cut_back_appended();
    if (!appended.empty())
        con_printf("MOX: can't cut %s%s\n", con_shown(appended).c_str(), NOT_CUT_BACK);
    std::string left = remove_scratch_file();
    if (!left.empty()) con_printf("MOX: can't remove %s\n", con_shown(left).c_str());
    end_run(1);
}

void console_failed(const char* reason) {
    if (reason) plat_error_line(("MOX: " + std::string(reason)).c_str());
    std::string appended = cut_back_appended();
    if (!appended.empty())
        plat_error_line(("MOX: can't cut " + con_shown(appended, CON_ERR) + NOT_CUT_BACK).c_str());
    std::string left = remove_scratch_file();
    if (!left.empty()) plat_error_line(("MOX: can't remove " + con_shown(left, CON_ERR)).c_str());
    end_run(1);
}

void open_error(const std::string& file_name) {
    con_printf("%s: File open error\n", con_shown(file_name).c_str());
    end_run(1);
}

void count_error(ErrorCount& errors, const char* format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
    ++errors.count;
}
