#version 330
// Cubes with a glowing tile on every face; the cells of the beat flash white-hot.

uniform sampler2D textureIn;

in vec3 eyePosition;
in vec3 eyeNormal;
in vec3 eyeLight;
in vec2 texcoords;
in float glow;
in float height;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outFloor;

// Share of a mirror image that the floor lets through (the floor blends by it).
const float REFLECTIVITY = 0.62;
const vec3 LOW_COLOUR = vec3(1.0, 0.22, 0.55);
const vec3 HIGH_COLOUR = vec3(0.18, 0.78, 1.0);
const vec3 FLASH_COLOUR = vec3(1.0, 0.86, 0.62);

void main(void)
{
    vec3 n = normalize(eyeNormal);
    vec3 v = normalize(-eyePosition);
    vec3 tile = texture(textureIn, texcoords).rgb;
    float t = clamp((height + 10.0) / 20.0, 0.0, 1.0);
    vec3 base = mix(LOW_COLOUR, HIGH_COLOUR, smoothstep(0.0, 1.0, t));

    float diffuse = max(dot(n, eyeLight), 0.0);
    float specular = pow(max(dot(n, normalize(eyeLight + v)), 0.0), 48.0);
    float rim = pow(1.0 - max(dot(n, v), 0.0), 3.0);

    vec3 colour = base * tile * (0.15 + 0.55 * diffuse);
    colour += base * tile * tile * 0.55;         // the tile's own light
    colour += vec3(0.5) * specular + base * rim * 0.2;
    colour += glow * (FLASH_COLOUR * (0.3 + 1.5 * tile) + base * 0.4);

    outColor = vec4(colour, REFLECTIVITY);
    outFloor = vec4(0.0);
}
