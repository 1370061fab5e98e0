#version 330
// One pass of a separable blur along "direction": three fetches, the outer two
// halfway between texels 2 and 3 on either side, so one pass weighs five
// texels. Twenty alternating passes add up to a smooth, Gaussian-like glow
// with a sigma of about 7 pixels in each direction.

in vec2 texcoord;

uniform sampler2D tex;
uniform vec2 resolution;
uniform vec2 direction;

out vec4 outColor;

const float CENTRE_WEIGHT = 0.3;
const float SIDE_OFFSET = 2.5;
const float SIDE_WEIGHT = 0.35;

void main(void)
{
    vec2 side = direction / resolution * SIDE_OFFSET;
    outColor = texture(tex, texcoord) * CENTRE_WEIGHT
             + (texture(tex, texcoord + side) + texture(tex, texcoord - side)) * SIDE_WEIGHT;
}
