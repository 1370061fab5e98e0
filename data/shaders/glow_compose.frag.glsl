#version 330
// The final picture: the sharp scene plus its glow, which pulses on the beat;
// on the floor the glow is scattered by the bricks' bumps like light on wet stone.

in vec2 texcoord;

uniform sampler2D baseTex;
uniform sampler2D glowTex;
uniform sampler2D floorTex;
uniform mat4 normalviewCamera;
uniform float bassRow;

out vec4 outColor;

// Only what glows above this brightness spreads into the surroundings.
const float GLOW_THRESHOLD = 0.05;
const float GLOW_STRENGTH = 1.3;
const float BEAT_GLOW = 0.6;
const float FLOOR_SHEEN = 0.7;
const float SCATTER = 0.06;
const float EXPOSURE = 1.25;

void main(void)
{
    vec4 floorInfo = texture(floorTex, texcoord);
    float onFloor = clamp(floorInfo.a, 0.0, 1.0);
    vec3 up = normalize((normalviewCamera * vec4(0.0, 1.0, 0.0, 0.0)).xyz);
    vec3 n = floorInfo.rgb * 2.0 - 1.0;
    // How far the bricks tilt the floor's normal, as a direction on screen.
    vec2 tilt = (n - up * dot(n, up)).xy * onFloor;

    vec3 base = texture(baseTex, texcoord).rgb;
    vec3 glow = max(texture(glowTex, texcoord).rgb - GLOW_THRESHOLD, 0.0);
    vec3 scattered = max(texture(glowTex, texcoord + tilt * SCATTER).rgb - GLOW_THRESHOLD, 0.0);

    // The beat: a kick on every even row that dies away over two rows.
    float beat = pow(1.0 - fract(bassRow * 0.5), 3.0);
    vec3 colour = base + glow * (GLOW_STRENGTH + BEAT_GLOW * beat) + scattered * onFloor * FLOOR_SHEEN;

    vec2 centred = texcoord - 0.5;
    colour *= 1.0 - dot(centred, centred) * 0.9;
    colour = vec3(1.0) - exp(-colour * EXPOSURE);
    outColor = vec4(colour, 1.0);
}
