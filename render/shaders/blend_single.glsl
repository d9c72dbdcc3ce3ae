// RAMPS (the program's ramp count) is defined ahead of this text.
// One weight for the whole colour: the widest ramp spans the whole run, so the two
// neighbours' weights are mirrored straight lines that add up to one.
varying vec2 uv;
uniform sampler2D tex0;
uniform float a[RAMPS], b[RAMPS];
void main (void)
{
	float weight = clamp(a[0] * uv.x + b[0], 0.0, 1.0);
	gl_FragColor = weight * texture2D(tex0, uv);
}
