// Paths on POSIX systems.
#include "base/paths.h"

const char NULL_DEVICE[] = "/dev/null";

bool enter_program_folder(void) { return true; }
