#version 150

// Brings the scene to the window: depth of field around the object, a violet
// fog that swallows far particles, a glow around bright parts, a film curve
// and a vignette. The depth target holds each pixel's eye distance in red.
uniform sampler2D baseTex;
uniform sampler2D depthTex;

in vec2 texcoord;

out vec4 outColor;

const vec2 TEXEL = vec2(1.0 / 1920.0, 1.0 / 1080.0);
const float FOCUS_DISTANCE = 6.0;
const float FOCUS_DEPTH = 4.0;      // sharp within this much of the focus
const float APERTURE = 6.0;         // blur in pixels per unit of relative defocus
const float MAX_BLUR = 5.0;         // pixels
const float SKY_DISTANCE = 150.0;   // anything farther is the sky, which carries no fog
const vec3 FOG_COLOR = vec3(0.1, 0.03, 0.15);
const float FOG_DENSITY = 0.03;
const int TAPS = 24;
const float GOLDEN_ANGLE = 2.39996323;

float blurRadius(float distance)
{
    float defocus = max(abs(distance - FOCUS_DISTANCE) - FOCUS_DEPTH, 0.0) / max(distance, 0.1);
    return min(defocus * APERTURE, MAX_BLUR);
}

vec3 fogged(vec3 color, float distance)
{
    if (distance >= SKY_DISTANCE) return color;
    float fog = 1.0 - exp(-max(distance - FOCUS_DISTANCE, 0.0) * FOG_DENSITY);
    return mix(color, FOG_COLOR, fog);
}

void main(void)
{
    float distance = texture(depthTex, texcoord).r;
    float radius = blurRadius(distance);

    vec3 sum = fogged(texture(baseTex, texcoord).rgb, distance);
    float weight = 1.0;
    vec3 glow = vec3(0.0);
    for (int i = 1; i <= TAPS; i++) {
        float along = sqrt(float(i) / float(TAPS));
        vec2 direction = vec2(cos(float(i) * GOLDEN_ANGLE), sin(float(i) * GOLDEN_ANGLE));
        // The same spiral, wide and fixed, gathers the glow of bright neighbours.
        vec3 wide = texture(baseTex, texcoord + direction * along * 18.0 * TEXEL).rgb;
        glow += max(wide - 1.0, 0.0);
        if (radius < 0.5) continue;
        vec2 tap = texcoord + direction * along * radius * TEXEL;
        float tapDistance = texture(depthTex, tap).r;
        // A sharp pixel in front must not smear over the blurred ones behind it.
        float tapWeight = tapDistance < distance ? clamp(blurRadius(tapDistance) / radius, 0.0, 1.0) : 1.0;
        sum += fogged(texture(baseTex, tap).rgb, tapDistance) * tapWeight;
        weight += tapWeight;
    }
    vec3 color = sum / weight + glow * (0.6 / float(TAPS));

    color = vec3(1.0) - exp(-color * 1.4);
    vec2 centred = texcoord * 2.0 - 1.0;
    color *= 1.0 - 0.3 * dot(centred, centred);
    outColor = vec4(pow(color, vec3(1.0 / 1.1)), 1.0);
}
