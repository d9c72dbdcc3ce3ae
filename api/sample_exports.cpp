// The sample exports: arithmetic on doubles, and two functions a host calls to check that
// the library is there.
#include "api/VellaraEngine.h"

#include <stdexcept>

extern "C" {

double Add(double a, double b) { return a + b; }
double Subtract(double a, double b) { return a - b; }
double Multiply(double a, double b) { return a * b; }

double Divide(double a, double b) {
    if (b == 0) throw std::invalid_argument("b cannot be zero!");
    return a / b;
}

int32_t MyFunction(void) { return 0; }
void testDll(void) {}

}  // extern "C"
