// The cube field written the straightforward way, cell by cell in visiting
// order with write_cube, exactly as the rules read. The fast fill must match it
// byte for byte.
#pragma once

#include <cmath>

#include "scenes/blobs_field.h"
#include "scenes/random.h"

// The result depends on the arguments alone, because the generator is reseeded here. The caller
// provides room for 20 * 20 * 20 cubes of 36 vertices, 288,000 in all.
inline void reference_fill_field(SceneVertex* vertices, const glm::vec3 blobs[3], float strength, float row) {
    random_seed(666);
    int n = (int)row;
    int group = (int)floor((double)(n % 16) * 0.25);
    for (int ix = 0; ix < 20; ix++) {
        for (int iy = 0; iy < 20; iy++) {
            for (int iz = 0; iz < 20; iz++) {
                // Five draws are taken for a cell even when its cube ends up with size zero, so
                // later cells keep their place in the sequence.
                int r1 = random_next(), r2 = random_next(), r3 = random_next(), r4 = random_next(), r5 = random_next();
                float jz = (float)r1 / 32767.0f * 2.0f - 1.0f;
                float jy = (float)r2 / 32767.0f * 2.0f - 1.0f;
                float jx = (float)r3 / 32767.0f * 2.0f - 1.0f;
                glm::vec3 p((float)((ix - 10) + 0.3 * (double)jx), (float)((iy - 10) + 0.3 * (double)jy),
                            (float)((iz - 10) + 0.3 * (double)jz));
                float field = 0.0f;
                for (int k = 0; k < 3; k++) {
                    glm::vec3 q = p + blobs[k];
                    field += strength / sqrtf(q.x * q.x + q.y * q.y + q.z * q.z);
                }
                float density = powf(fminf(field, 1.0f), 10.0f);
                // The tenth power makes the edge steep: a field of 0.85 gives 0.197 and is cut to
                // zero, while 0.86 gives 0.221 and stays.
                if (density < 0.2f) density = 0.0f;
                float glow = (r4 % 4 == group) ? fmaxf(0.0f, 1.0f - (row * 0.5f - floorf(row * 0.5f))) : 0.0f;
                float size = ((float)r5 / 32767.0f * 0.3f + 0.5f) * density;
                // Draws run with iz fastest, but storage has ix fastest.
                write_cube(vertices + (ix + 20 * iy + 400 * iz) * 36, p, glm::vec3(size), glow);
            }
        }
    }
}
