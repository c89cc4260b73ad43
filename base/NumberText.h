// Numbers as text, the same in every locale: hosts set their own (LC_NUMERIC with a decimal
// comma, for one), and the C library's strtod and printf follow it.
#pragma once

#include <cstddef>

namespace fx {

// The leading decimal number of `text`, read as strtod reads it in the "C" locale: white space
// first, a sign, digits with a '.' point and an exponent, "inf" and "nan"; 0 when the text does
// not start with one (and for null). A number beyond the range of a double reads as an infinity
// when it is too large and as 0 when it is too small. Hexadecimal text reads as its leading 0.
double readDecimal(const char* text);

// Writes `value` as printf's "%.2f" does in the "C" locale, NUL-terminated; the characters
// written, without the NUL. Allocates nothing. 48 characters hold any float.
std::size_t formatTwoDecimals(double value, char* buffer, std::size_t size);

}  // namespace fx
