// Standard output and error on POSIX systems: always the ones the program was given.
#include "base/console.h"

void attach_console(void) {}
