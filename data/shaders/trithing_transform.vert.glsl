#version 150

// Shared by the layers and the particles: the eye-space position and normal go
// on to the fragment shaders, which light and fog in eye space.
uniform mat4 projection;
uniform mat4 modelview;
uniform mat4 normalview;

in vec3 vertexIn;
in vec3 normalIn;

out vec3 viewPosition;
out vec3 viewNormal;
out float objectHeight;

void main(void)
{
    vec4 eye = modelview * vec4(vertexIn, 1.0);
    viewPosition = eye.xyz;
    viewNormal = (normalview * vec4(normalIn, 0.0)).xyz;
    objectHeight = vertexIn.y;
    gl_Position = projection * eye;
}
