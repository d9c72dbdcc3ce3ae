// RAMPS (the program's ramp count) and REST (the end value of the ramps above it: 0 for
// the outer set, 1 for the inner) are defined ahead of this text.
// One weight per detail band: the band between mipmap levels j and j+1 (bias j) fades over
// ramp 4-j, so fine detail switches near the seam while the coarse picture fades widely.
varying vec2 uv;
uniform sampler2D tex0;
uniform float a[RAMPS], b[RAMPS];
float ramp(float aj, float bj) { return clamp(aj * uv.x + bj, 0.0, 1.0); }
void main (void)
{
	vec4 l0 = texture2D(tex0, uv, 0.0);
	vec4 l1 = texture2D(tex0, uv, 1.0);
	vec4 l2 = texture2D(tex0, uv, 2.0);
	vec4 l3 = texture2D(tex0, uv, 3.0);
	vec4 l4 = texture2D(tex0, uv, 4.0);
	float w0 = ramp(a[0], b[0]);
#if RAMPS > 1
	float w1 = ramp(a[1], b[1]);
#else
	float w1 = REST;
#endif
#if RAMPS > 2
	float w2 = ramp(a[2], b[2]);
#else
	float w2 = REST;
#endif
#if RAMPS > 3
	float w3 = ramp(a[3], b[3]);
#else
	float w3 = REST;
#endif
#if RAMPS > 4
	float w4 = ramp(a[4], b[4]);
#else
	float w4 = REST;
#endif
	gl_FragColor = w0 * l4 + w1 * (l3 - l4) + w2 * (l2 - l3) + w3 * (l1 - l2) + w4 * (l0 - l1);
}
