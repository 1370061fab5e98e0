// The process-wide random generator both scenes share.
#pragma once

#define RANDOM_MAX 32767

// Restarts the sequence from a seed; the same seed always gives the same sequence.
void random_seed(unsigned seed);
// The next number of the sequence, from 0 to RANDOM_MAX inclusive.
int random_next(void);
// Moves the sequence on by count draws at once, exactly as count calls of random_next would.
void random_skip(unsigned long count);
// Writes the next count numbers of the sequence, exactly as count calls of random_next would.
void random_fill(int* numbers, unsigned long count);
