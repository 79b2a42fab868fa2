#include "cli.h"

int main(int argc, char** argv) {
    return mox_main(argc, argv);
}
