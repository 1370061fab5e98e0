#version 330
// One pass of a separable blur along "direction". Each of the four outer
// fetches lands between two texels, so five fetches weigh nine texels reaching
// seven either side; twenty alternating passes add up to a smooth,
// Gaussian-like glow with a sigma of about 12 pixels in each direction.

in vec2 texcoord;

uniform sampler2D tex;
uniform vec2 resolution;
uniform vec2 direction;

out vec4 outColor;

const float CENTRE_WEIGHT = 0.2;
const float NEAR_OFFSET = 2.5;
const float NEAR_WEIGHT = 0.25;
const float FAR_OFFSET = 6.5;
const float FAR_WEIGHT = 0.15;

void main(void)
{
    vec2 texel = direction / resolution;
    vec4 sum = texture(tex, texcoord) * CENTRE_WEIGHT;
    sum += (texture(tex, texcoord + texel * NEAR_OFFSET) + texture(tex, texcoord - texel * NEAR_OFFSET)) * NEAR_WEIGHT;
    sum += (texture(tex, texcoord + texel * FAR_OFFSET) + texture(tex, texcoord - texel * FAR_OFFSET)) * FAR_WEIGHT;
    outColor = sum;
}
