#version 330
// Houses and the floor: eye-space position and normal, model position and texture coordinates.

in vec3 vertexIn;
in vec3 normalIn;
in vec2 texcoordsIn;

uniform mat4 projection;
uniform mat4 modelview;
uniform mat4 normalview;

out vec3 modelPosition;
out vec3 eyePosition;
out vec3 eyeNormal;
out vec2 texcoords;

void main(void)
{
    vec4 eye = modelview * vec4(vertexIn, 1.0);
    modelPosition = vertexIn;
    eyePosition = eye.xyz;
    eyeNormal = (normalview * vec4(normalIn, 0.0)).xyz;
    texcoords = texcoordsIn;
    gl_Position = projection * eye;
}
