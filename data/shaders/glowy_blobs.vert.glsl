#version 330
// The cube field: lit in eye space, coloured by height in the field.

in vec3 vertexIn;
in vec3 normalIn;
in vec2 texcoordsIn;
in float blobglowIn;

uniform mat4 projection;
uniform mat4 modelview;
uniform mat4 normalview;

out vec3 eyePosition;
out vec3 eyeNormal;
out vec3 eyeLight;
out vec2 texcoords;
out float glow;
out float height;

// The key light, from above and in front, in the field's frame. It goes
// through the same modelview as the cubes, so the mirror image is lit as the
// cubes themselves are.
const vec3 KEY_LIGHT = vec3(-0.45, 0.8, 0.4);

void main(void)
{
    vec4 eye = modelview * vec4(vertexIn, 1.0);
    eyePosition = eye.xyz;
    eyeNormal = (normalview * vec4(normalIn, 0.0)).xyz;
    eyeLight = normalize((modelview * vec4(normalize(KEY_LIGHT), 0.0)).xyz);
    texcoords = texcoordsIn;
    glow = blobglowIn;
    height = vertexIn.y;
    gl_Position = projection * eye;
}
