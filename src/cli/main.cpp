#include "../platform/platform.h"
#include "cli.h"

int main(int argc, char** argv) {
    // A run that ends early ends the process: no unwinding, and no search
    // of the program's frame tables.
    plat_end_process_with_run();
    return mox_main(argc, argv);
}
