// Runs a program one instruction at a time and prints, once each, the
// addresses of the instructions that it executed (hex, one a line), for
// bench/hot_text.sh. Its own output goes where the tracer's standard error
// goes, so that only addresses reach standard output.
//
//   hot_text PROGRAM [ARGUMENTS...]
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <unordered_set>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: hot_text PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        dup2(2, 1);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::unordered_set<unsigned long long> seen;
    while (WIFSTOPPED(status)) {
        user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) == 0) seen.insert(regs.rip);
        if (ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0) break;
        waitpid(pid, &status, 0);
    }
    for (unsigned long long address : seen) printf("%llx\n", address);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
