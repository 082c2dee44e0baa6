// Velkor: the main program. The first argument switches the admin mode on ("admin") or names a
// file to open (a project) or to copy into its folder (a calibration or settings file).

#include "shell/ui/program_start.h"

int main(int argc, char** argv) { return velkor::runVelkor(argc, argv); }
