#version 440
// The card's picture inside a rectangle with rounded corners, its edge smoothed over one
// pixel whatever the scale. `radius` and `size` are in the item's own units.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float radius;
    vec2 size;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 half_size = 0.5 * size;
    float r = clamp(radius, 0.0, min(half_size.x, half_size.y));
    vec2 q = abs(qt_TexCoord0 * size - half_size) - (half_size - vec2(r));
    float outside = length(max(q, vec2(0.0))) + min(max(q.x, q.y), 0.0) - r;
    float pixel = max(fwidth(outside), 1e-4);
    float coverage = clamp(0.5 - outside / pixel, 0.0, 1.0);
    fragColor = texture(source, qt_TexCoord0) * (coverage * qt_Opacity);
}
