#include "scenes/random.h"

#include <cstdint>

// The classic portable linear congruential generator, 15 bits per draw.
#define RANDOM_MULTIPLIER 1103515245u
#define RANDOM_INCREMENT 12345u

static struct {
    uint32_t state;
} _random = {1};

void random_seed(unsigned seed) { _random.state = seed; }

int random_next(void) {
    _random.state = _random.state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return (int)((_random.state / 65536u) % (RANDOM_MAX + 1));
}

void random_skip(unsigned long count) {
    // Composes the step x -> a*x + c with itself by repeated squaring.
    uint32_t step_mul = RANDOM_MULTIPLIER, step_add = RANDOM_INCREMENT;
    uint32_t total_mul = 1u, total_add = 0u;
    while (count) {
        if (count & 1u) {
            total_mul *= step_mul;
            total_add = total_add * step_mul + step_add;
        }
        step_add = (step_mul + 1u) * step_add;
        step_mul *= step_mul;
        count >>= 1;
    }
    _random.state = total_mul * _random.state + total_add;
}
