#include "cli.h"

int main(int argc, char** argv) {
    end_runs_by(end_process);
    return mox_main(argc, argv);
}
