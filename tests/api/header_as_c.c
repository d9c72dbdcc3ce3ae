/* The public header must serve C callers as it is. */
#include "VellaraEngine.h"

int main(void) { return (int)MyFunction(); }
