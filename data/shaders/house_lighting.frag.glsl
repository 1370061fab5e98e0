#version 330
// Houses: their texture under the key light and the cubes' cool light, lit
// windows (the texture's alpha) glowing, fading into the haze with distance.

uniform sampler2D textureCol;
uniform mat4 cameraTransform;

in vec3 modelPosition;
in vec3 eyePosition;
in vec3 eyeNormal;
in vec2 texcoords;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outFloor;

const float REFLECTIVITY = 0.5;
const vec3 KEY_LIGHT = vec3(-0.45, 0.8, 0.4);
const vec3 KEY_COLOUR = vec3(0.36, 0.3, 0.3);
const vec3 FIELD_CENTRE = vec3(0.0, 11.0, 0.0);
const vec3 FIELD_COLOUR = vec3(0.12, 0.14, 0.3);
const vec3 AMBIENT = vec3(0.05, 0.04, 0.06);
const vec3 HAZE = vec3(0.08, 0.04, 0.04);

void main(void)
{
    vec4 texel = texture(textureCol, texcoords);
    vec3 n = normalize(eyeNormal);
    // The mirror image shows the inner sides of the walls: light them as seen.
    if (dot(n, eyePosition) > 0.0) n = -n;
    vec3 key = normalize((cameraTransform * vec4(normalize(KEY_LIGHT), 0.0)).xyz);
    vec3 centre = (cameraTransform * vec4(FIELD_CENTRE, 1.0)).xyz;
    vec3 toField = normalize(centre - eyePosition);

    vec3 light = AMBIENT + KEY_COLOUR * max(dot(n, key), 0.0) + FIELD_COLOUR * max(dot(n, toField), 0.0);
    vec3 colour = texel.rgb * light + texel.rgb * texel.a * 3.0;
    // Ground shade: walls darken towards their foot.
    colour *= mix(0.55, 1.0, smoothstep(0.0, 2.0, modelPosition.y));

    float haze = 1.0 - exp(-max(length(eyePosition) - 35.0, 0.0) * 0.011);
    colour = mix(colour, HAZE, haze);
    outColor = vec4(colour, REFLECTIVITY);
    outFloor = vec4(0.0);
}
