// The console's raw input and output on Windows. Both go straight through
// the system's handles, so no runtime library text mode can add a second CR to
// the CR LF that MOX writes, or eat a 0x1A of printed member text.
#include "host.h"
#include "platform.h"

#include <cstring>
#include <string>
#include <windows.h>

// The runtime library must hand over the command line as typed: '*' and
// '?' are MOX's own wildcards, matched against the disk or the library, not
// something to expand before the program starts.
extern "C" {
int _dowildcard = 0;
}

// A missing standard handle takes the output as the null device would.
console_write_result host_console_write(const char* bytes, std::size_t count, std::string& reason) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::size_t done = 0;
    while (out != nullptr && out != INVALID_HANDLE_VALUE && done < count) {
        DWORD put = 0;
        if (!WriteFile(out, bytes + done, DWORD(count - done), &put, nullptr) || put == 0) {
            DWORD why = put == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
            if (why == ERROR_NO_DATA || why == ERROR_BROKEN_PIPE) return CONSOLE_CLOSED;
            reason = "can't write to standard output: " + host_system_message(why);
            return CONSOLE_FAILED;
        }
        done += put;
    }
    return CONSOLE_WRITTEN;
}

void plat_error_line(const char* text) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    std::string line = std::string(text) + "\r\n";
    DWORD put = 0;
    // Standard error is the last place to report to: when it fails too,
    // the exit status is all that is left to say it.
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        (void)WriteFile(err, line.data(), DWORD(line.size()), &put, nullptr);
}

// A closed pipe, a console read of Ctrl-Z at the start of a line and a
// missing standard input all end the input; any other failure is one.
long host_console_read(char* buffer, std::size_t size) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD got = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
    if (!ReadFile(in, buffer, DWORD(size), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return long(got);
}

namespace {

// The scratch file's path for the console event handler, which runs on a
// thread of its own while the run goes on.
struct {
    wchar_t path[32768];
    volatile LONG set = 0;
} scratch;

BOOL WINAPI end_on_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    if (InterlockedCompareExchange(&scratch.set, 0, 0)) (void)DeleteFileW(scratch.path);
    return FALSE; // the system's own handling ends the process as usual
}

} // namespace

void host_scratch_path(const wchar_t* path) {
    InterlockedExchange(&scratch.set, 0);
    std::size_t length = path ? wcslen(path) : 0;
    if (length == 0 || length >= sizeof scratch.path / sizeof scratch.path[0]) return;
    std::memcpy(scratch.path, path, (length + 1) * sizeof(wchar_t));
    InterlockedExchange(&scratch.set, 1);
}

bool plat_remove_scratch_file() {
    if (!InterlockedCompareExchange(&scratch.set, 0, 0)) return true;
    bool removed = DeleteFileW(scratch.path) || GetLastError() == ERROR_FILE_NOT_FOUND;
    InterlockedExchange(&scratch.set, 0);
    host_scratch_named("");
    return removed;
}

// The console event handler runs beside the run: one record is all that it
// reads safely, so the files are finished one at a time.
int plat_keep_scratch_file() {
    return -1;
}

void plat_forget_kept_file(int) {}

bool plat_remove_kept_file(int) {
    return true;
}

bool plat_remove_kept_files(std::vector<std::string>&) {
    return true;
}

bool host_is_terminal(con_stream stream) {
    HANDLE h = GetStdHandle(stream == CON_OUT ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The handles of the run are numbered from 3 on and the console is reached
// through the standard handles themselves, so a closed standard handle
// can neither lend its number to a file nor turn output into an error.
bool plat_init() {
    static bool handling = false;
    if (!handling) handling = SetConsoleCtrlHandler(end_on_event, TRUE) != 0;
    return true;
}
