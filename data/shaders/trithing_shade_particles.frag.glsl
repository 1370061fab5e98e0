#version 150

// The particles: round, soft sprites whose hot cores the composition blooms.
uniform vec4 colorGlow;

in vec3 viewPosition;

out vec4 outColor;
out vec4 outDepth;

// colorGlow is given in the scene's bright units; this brings it to a few times white.
const float GLOW_SCALE = 0.06;
const float FADE_DISTANCE = 140.0;

void main(void)
{
    vec2 offset = gl_PointCoord * 2.0 - 1.0;
    float radius2 = dot(offset, offset);
    if (radius2 > 1.0) discard;
    float core = exp(-radius2 * 3.0);
    float distance = -viewPosition.z;
    float fade = clamp(1.0 - distance / FADE_DISTANCE, 0.0, 1.0);
    outColor = vec4(colorGlow.rgb * GLOW_SCALE, core * fade);
    outDepth = vec4(distance, 0.0, 0.0, core);
}
