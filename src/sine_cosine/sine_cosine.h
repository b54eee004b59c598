// Sine and cosine correctly rounded: for every finite double a, the double
// nearest the exact sin a and cos a, the same bits on every platform and
// compiler. NaN and infinities give NaN.
#pragma once

namespace tubewrap {

struct SineCosine {
    double sin;
    double cos;
};

// Both at once, sharing the reduction and the kernel.
SineCosine correctly_rounded_sin_cos(double a);

inline double correctly_rounded_sin(double a) {
    return correctly_rounded_sin_cos(a).sin;
}
inline double correctly_rounded_cos(double a) {
    return correctly_rounded_sin_cos(a).cos;
}

} // namespace tubewrap
