// Ordering of object pointers by the objects they point to.
#pragma once

#include <functional>

// Applies `Compare` to the pointed-to objects when both pointers are set;
// otherwise the pointers themselves are ordered as addresses.
template <class T, class Compare = std::less<T>>
struct deref_compare {
    bool operator()(const T* a, const T* b) const {
        if (a && b)
            return Compare()(*a, *b);
        return std::less<const T*>()(a, b);
    }
};
