// The forms of number a test's component reads in the value of one of its
// parameters, as the parameter publishes them: the admission of a job takes
// a value only in a form the component reads as the number the bounds were
// checked with. Plain decimal (no sign, blank or leading zero) is read alike
// by every reader; a parameter whose component reads more says so with the
// numberForm attribute of its parameter element.
#pragma once

namespace numberform {

// The attribute of a parameter element that names the forms.
inline constexpr const char* attribute = "numberForm";
// Decimal with a closing K, M or G (times 1024, 1024^2, 1024^3), and
// hexadecimal digits before a closing H, as the memory tests read sizes.
inline constexpr const char* sizes = "sizes";
// Hexadecimal after 0x or 0X, as the C library reads a number in the base
// the text chooses (a leading 0 alone, octal there, is not taken).
inline constexpr const char* prefixedHexadecimal = "0x";

}  // namespace numberform
