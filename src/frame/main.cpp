// The self-extractor's entry point.
#include "frame/startup.h"

int main(int argc, char** argv) {
    return run_viziraz(argc, argv);
}
