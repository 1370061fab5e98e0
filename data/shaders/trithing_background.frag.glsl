#version 150

// The sky behind the object: a violet dusk with a halo and slow rays that kick
// on every beat ("bassRow" is the row), and a flash of light with "lightUp".
uniform float bassRow;
uniform float lightUp;

in vec2 texcoord;

out vec4 outColor;
out vec4 outDepth;

const float ASPECT = 16.0 / 9.0;
const float ROWS_PER_BEAT = 2.0;
// Farther than anything drawn, so the composition treats the sky as distance.
const float SKY_DISTANCE = 200.0;

float hash(vec2 p)
{
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

float noise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x),
               u.y);
}

float clouds(vec2 p)
{
    float sum = 0.0;
    float weight = 0.5;
    for (int octave = 0; octave < 4; octave++) {
        sum += weight * noise(p);
        p = p * 2.03 + vec2(1.7, 9.2);
        weight *= 0.5;
    }
    return sum;
}

void main(void)
{
    vec2 p = texcoord * 2.0 - 1.0;
    p.x *= ASPECT;
    vec2 centre = vec2(0.0, 0.12);
    vec2 fromCentre = p - centre;
    float distance = length(fromCentre);
    float angle = atan(fromCentre.y, fromCentre.x);

    float beat = fract(bassRow / ROWS_PER_BEAT);
    float kick = exp(-beat * 5.0);

    vec3 sky = mix(vec3(0.03, 0.005, 0.05), vec3(0.14, 0.03, 0.2), smoothstep(-1.0, 1.0, p.y));
    float drift = bassRow * 0.01;
    float haze = clouds(p * 1.6 + vec2(drift, -drift * 0.5));
    sky += haze * haze * vec3(0.12, 0.05, 0.16);

    float halo = exp(-distance * (2.2 - 0.7 * kick - 0.8 * lightUp));
    float rays = pow(0.5 + 0.5 * sin(angle * 11.0 + bassRow * 0.04 + 2.5 * sin(angle * 3.0 - bassRow * 0.013)), 6.0);
    rays *= smoothstep(0.1, 0.5, distance) * exp(-distance * 0.9);

    vec3 color = sky;
    color += halo * vec3(0.45, 0.16, 0.7) * (0.5 + 0.6 * kick);
    color += rays * vec3(0.35, 0.14, 0.55) * (0.35 + 0.9 * kick);
    color += lightUp * (halo * vec3(0.5, 0.65, 1.0) * 1.2 + rays * vec3(0.3, 0.5, 0.8) * 0.8 + vec3(0.02, 0.03, 0.05));

    outColor = vec4(color, 1.0);
    outDepth = vec4(SKY_DISTANCE, 0.0, 0.0, 1.0);
}
