// The main() of every in-board test program: runs the registered tests.
#include "panel_test.hpp"

int main(int argc, char **argv) { return panel::vmtest::run_tests(argc, argv); }
