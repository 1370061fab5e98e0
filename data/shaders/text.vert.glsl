#version 330 core

// Pixel position on the 1920 x 1080 screen (y up) and atlas coordinate.
layout(location = 0) in vec2 vertexPosition_screenspace;
layout(location = 1) in vec2 vertexUV;

out vec2 UV;

void main() {
    vec2 clip = vertexPosition_screenspace / vec2(960.0, 540.0) - vec2(1.0);
    gl_Position = vec4(clip, 0.0, 1.0);
    UV = vertexUV;
}
