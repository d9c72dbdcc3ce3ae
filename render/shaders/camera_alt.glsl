#extension GL_ARB_texture_rectangle : enable
varying vec2 uv;
uniform sampler2DRect tex0;
uniform sampler2D tex1, tex2;
uniform float w, h;
void main (void)
{
	vec4 X = texture2D(tex1, uv);
	vec2 st = vec2((256.0*X.a+X.b)/257., (256.0*X.g+X.r)/257.);
	vec4 t0 = texture2DRect(tex0, st * vec2(w, h));
	vec4 t1 = texture2D(tex2, st);
	float y = 1.164 * (t0.r - 0.062745098);
	float u = t1.r - 0.501960784;
	float v = t1.g - 0.501960784;
	gl_FragColor = vec4(y + 1.596 * v, y - 0.813 * v - 0.391 * u, y + 2.018 * u, 1.0);
}
