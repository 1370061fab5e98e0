#version 330
// The brick floor: normal-mapped bricks under the key light and the pool of
// light cast by the cube field. Its second output is the floor's mask for the
// composition: the bumped eye-space normal in rgb, coverage in alpha.

uniform sampler2D textureCol;
uniform sampler2D textureNorm;
uniform mat4 modelview;
uniform mat4 normalview;

in vec3 modelPosition;
in vec3 eyePosition;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec4 outFloor;

// Model units per repeat of the brick texture (four bricks across).
const float BRICK_TILE = 7.0;
const vec3 KEY_LIGHT = vec3(-0.45, 0.8, 0.4);
const vec3 KEY_COLOUR = vec3(0.2, 0.17, 0.17);
const vec3 FIELD_CENTRE = vec3(0.0, 11.0, 0.0);
const vec3 FIELD_COLOUR = vec3(0.45, 0.5, 0.95);
const vec3 AMBIENT = vec3(0.035, 0.025, 0.03);
const vec3 HAZE = vec3(0.08, 0.04, 0.04);

void main(void)
{
    vec2 uv = modelPosition.xz / BRICK_TILE;
    vec3 albedo = texture(textureCol, uv).rgb;
    vec3 bump = texture(textureNorm, uv).xyz * 2.0 - 1.0;
    // Tangent frame of the floor: u runs along +x, v along +z, the normal is +y.
    vec3 worldNormal = normalize(vec3(bump.x, bump.z, bump.y));
    vec3 n = normalize((normalview * vec4(worldNormal, 0.0)).xyz);
    vec3 v = normalize(-eyePosition);

    vec3 key = normalize((modelview * vec4(normalize(KEY_LIGHT), 0.0)).xyz);
    vec3 fieldEye = (modelview * vec4(FIELD_CENTRE, 1.0)).xyz;
    vec3 toField = fieldEye - eyePosition;
    toField = normalize(toField);
    // The field lights the floor around its foot, fading with the distance from its axis.
    float pool = 1.2 / (1.0 + dot(modelPosition.xz, modelPosition.xz) / 150.0);

    vec3 diffuse = AMBIENT + KEY_COLOUR * max(dot(n, key), 0.0) + FIELD_COLOUR * pool * max(dot(n, toField), 0.0);
    float specular = pow(max(dot(n, normalize(key + v)), 0.0), 64.0) * 0.2
                   + pow(max(dot(n, normalize(toField + v)), 0.0), 24.0) * pool * 0.8;
    vec3 colour = albedo * diffuse + vec3(specular) * FIELD_COLOUR;

    float haze = 1.0 - exp(-max(length(eyePosition) - 30.0, 0.0) * 0.014);
    colour = mix(colour, HAZE, haze);
    outColor = vec4(colour, 1.0);
    outFloor = vec4(n * 0.5 + 0.5, 1.0 - haze);
}
