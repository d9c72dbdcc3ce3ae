varying vec2 uv;
uniform sampler2D tex0;
void main (void)
{
	gl_FragColor = texture2D(tex0, uv);
}
