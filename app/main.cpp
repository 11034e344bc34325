// Orrinvale_Recompiled: the program entry.
#include "app/startup_cpp.h"

int main(int argc, char** argv) { return psx_app_main(argc, argv); }
