// Invariant checks of the sync library.
//
// They guard facts the library itself keeps (a sorted key array, a valid track
// index); data from files and the editor is checked before it gets near them,
// so a failing check always means a bug in this program. They stay on in every
// build type: a broken key array must stop the program, not draw garbage.
#pragma once

#include <cstdio>
#include <cstdlib>

#define SYNC_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            fprintf(stderr, "%s:%d: sync check failed: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                       \
        }                                                                                  \
    } while (0)
