#version 150

// The layers: a warm key light fixed in the world, a cool fill from below, a
// violet rim, and the eye distance for the composition.
uniform mat4 cameraTransform;
uniform vec4 color;
uniform vec4 colorGlow;

in vec3 viewPosition;
in vec3 viewNormal;
in float objectHeight;

out vec4 outColor;
out vec4 outDepth;

const vec3 KEY_DIRECTION = vec3(-0.45, 0.8, 0.4);
const vec3 KEY_COLOR = vec3(1.25, 1.05, 0.9);
const vec3 FILL_DIRECTION = vec3(0.3, -1.0, 0.2);
const vec3 FILL_COLOR = vec3(0.12, 0.38, 0.55);
const vec3 RIM_COLOR = vec3(0.85, 0.35, 1.2);
const vec3 AMBIENT = vec3(0.05, 0.03, 0.08);

void main(void)
{
    // A flattened layer gets no normal matrix; face the eye rather than light NaN.
    float normalLength = length(viewNormal);
    vec3 n = normalLength > 1e-6 ? viewNormal / normalLength : vec3(0.0, 0.0, 1.0);
    vec3 toEye = normalize(-viewPosition);
    mat3 worldToEye = mat3(cameraTransform);
    vec3 key = normalize(worldToEye * KEY_DIRECTION);
    vec3 fill = normalize(worldToEye * FILL_DIRECTION);

    float diffuse = max((dot(n, key) + 0.25) / 1.25, 0.0);
    float fillLight = max(dot(n, fill), 0.0);
    float specular = pow(max(dot(reflect(-key, n), toEye), 0.0), 48.0);
    float rim = pow(1.0 - max(dot(n, toEye), 0.0), 3.0);
    // A faint banding along the height gives the stretched layers a scale to read.
    float bands = 0.9 + 0.1 * sin(objectHeight * 18.0);

    vec3 base = color.rgb * vec3(0.92, 0.88, 1.0) * bands;
    // A pearly sheen whose hue turns with the viewing angle.
    vec3 sheen = 0.5 + 0.5 * cos(6.2831853 * (rim * 1.3 + objectHeight * 0.15 + vec3(0.0, 0.33, 0.67)));
    vec3 lit = base * (AMBIENT + diffuse * KEY_COLOR + fillLight * FILL_COLOR) + specular * 0.9 * KEY_COLOR +
               rim * RIM_COLOR * color.r + sheen * (0.12 + 0.3 * rim) * color.r;
    outColor = vec4(lit + colorGlow.rgb, 1.0);
    outDepth = vec4(-viewPosition.z, 0.0, 0.0, 1.0);
}
