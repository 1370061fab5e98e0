#include "scenes/random.h"

#include <cstdint>

static struct {
    uint32_t state;
} _random = {1};

void random_seed(unsigned seed) { _random.state = seed; }

int random_next(void) {
    // The classic portable linear congruential generator, 15 bits per draw.
    _random.state = _random.state * 1103515245u + 12345u;
    return (int)((_random.state / 65536u) % (RANDOM_MAX + 1));
}
