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

void random_fill(int* numbers, unsigned long count) {
    // Four interleaved runs of the sequence, each stepping four draws at a time
    // (x -> a^4 x + c (a^3 + a^2 + a + 1)), so that the four multiplications of
    // a round do not wait on each other.
    const uint32_t a = RANDOM_MULTIPLIER, c = RANDOM_INCREMENT;
    const uint32_t a4 = a * a * a * a;
    const uint32_t c4 = c * (a * a * a + a * a + a + 1u);
    uint32_t s0 = _random.state * a + c;
    uint32_t s1 = s0 * a + c;
    uint32_t s2 = s1 * a + c;
    uint32_t s3 = s2 * a + c;
    unsigned long i = 0;
    for (; i + 4 <= count; i += 4) {
        numbers[i] = (int)((s0 / 65536u) % (RANDOM_MAX + 1));
        numbers[i + 1] = (int)((s1 / 65536u) % (RANDOM_MAX + 1));
        numbers[i + 2] = (int)((s2 / 65536u) % (RANDOM_MAX + 1));
        numbers[i + 3] = (int)((s3 / 65536u) % (RANDOM_MAX + 1));
        _random.state = s3;
        s0 = s0 * a4 + c4;
        s1 = s1 * a4 + c4;
        s2 = s2 * a4 + c4;
        s3 = s3 * a4 + c4;
    }
    for (; i < count; i++) numbers[i] = random_next();
}
