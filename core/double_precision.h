// Arithmetic that a rule defines in double precision, rounded to double at every step whatever
// the processor computes in.
#pragma once

namespace tarvik {

// The value rounded to double precision. The 32-bit x86 builds (the i686 DLLs among them) compute
// double arithmetic in the x87 unit's 80-bit registers and round a result only when it goes to
// memory, which the compiler decides; a rule written for double results must therefore force the
// rounding after each operation, or a 32-bit build counts differently (99999999.99 times 1e8 plus
// 0.49 truncates to ...998999999 with 80 bits, to ...999000000 in double). The store through
// volatile is that rounding; elsewhere it is a plain copy.
inline double InDoublePrecision(double value) {
    volatile double stored = value;
    return stored;
}

}  // namespace tarvik
