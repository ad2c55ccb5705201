// The self-extractor's entry point.
int run_viziraz(int argc, char** argv);

int main(int argc, char** argv) {
    return run_viziraz(argc, argv);
}
