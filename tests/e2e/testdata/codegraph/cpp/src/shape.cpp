/*
 * Gives Circle its area override, which goes through the free function square.
 */
#include "shape.hpp"

double square(double x) { return x * x; }

double Circle::area() const { return 3.14 * square(r); }
