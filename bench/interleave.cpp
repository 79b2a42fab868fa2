// Times commands run by run in turn, in the current directory, and writes
// their wall times in seconds as hyperfine's JSON export does, so that the
// same scripts read both. Run by run, not command by command: whatever the
// machine does meanwhile falls on all of them alike. Each run starts with a
// different command, and each command has its own untimed preparation.
//
//   interleave RUNS WARMUP JSON NAME PREPARE COMMAND [NAME PREPARE COMMAND]...
//
// PREPARE goes to /bin/sh ("" or "true" for none). COMMAND is split at
// blanks and started without a shell; a word "<FILE" gives its standard
// input. Standard output and error go to /dev/null. A command that does
// not exit 0 ends the timing with status 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

enum { MOST_COMMANDS = 8, MOST_WORDS = 512 };

struct command {
    const char *name, *prepare;
    char* words[MOST_WORDS + 1];
    const char* input;
    std::vector<double> times;
};

static double seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

static void die(const char* what) {
    fprintf(stderr, "interleave: %s\n", what);
    exit(1);
}

static int run(char* const argv[], const char* input) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0 ||
        posix_spawn_file_actions_addopen(&actions, 0, input ? input : "/dev/null", O_RDONLY, 0) ||
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) ||
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0))
        die("can't set up a run");
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0 &&
        waitpid(pid, &status, 0) != pid)
        status = -1;
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

static void prepare(const command* c) {
    if (!*c->prepare || strcmp(c->prepare, "true") == 0) return;
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, const_cast<char*>(c->prepare), nullptr};
    if (run(argv, nullptr) != 0) die("a preparation failed");
}

static double timed(const command* c) {
    prepare(c);
    double start = seconds();
    int status = run(c->words, c->input);
    double took = seconds() - start;
    if (status != 0) {
        fprintf(stderr, "interleave: %s exited with status %d\n", c->name, status);
        exit(1);
    }
    return took;
}

int main(int argc, char** argv) {
    if (argc < 7 || (argc - 4) % 3 != 0)
        die("usage: interleave RUNS WARMUP JSON NAME PREPARE COMMAND...");
    int runs = atoi(argv[1]), warmup = atoi(argv[2]), n = (argc - 4) / 3;
    if (runs < 1 || warmup < 0 || n > MOST_COMMANDS) die("bad counts");
    command commands[MOST_COMMANDS];
    for (int i = 0; i < n; ++i) {
        command* c = &commands[i];
        c->name = argv[4 + 3 * i];
        c->prepare = argv[5 + 3 * i];
        c->input = nullptr;
        int w = 0;
        for (char* word = std::strtok(argv[6 + 3 * i], " "); word;
             word = std::strtok(nullptr, " ")) {
            if (word[0] == '<') {
                c->input = word + 1;
                continue;
            }
            if (w == MOST_WORDS) die("too many words");
            c->words[w++] = word;
        }
        if (w == 0) die("an empty command");
        c->words[w] = nullptr;
        c->times.assign(std::size_t(runs), 0.0);
    }
    for (int r = 0; r < warmup + runs; ++r)
        for (int k = 0; k < n; ++k) {
            command* c = &commands[(r + k) % n];
            double t = timed(c);
            if (r >= warmup) c->times[r - warmup] = t;
        }
    FILE* out = std::fopen(argv[3], "w");
    if (!out) die("can't write the JSON file");
    fprintf(out, "{\"results\": [");
    for (int i = 0; i < n; ++i) {
        fprintf(out, "%s{\"command\": \"%s\", \"times\": [", i ? ", " : "", commands[i].name);
        for (int r = 0; r < runs; ++r) fprintf(out, "%s%.9f", r ? ", " : "", commands[i].times[r]);
        fprintf(out, "]}");
    }
    fprintf(out, "]}\n");
    if (fclose(out) != 0) die("can't write the JSON file");
    return 0;
}
