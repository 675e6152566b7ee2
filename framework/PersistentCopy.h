// The CopyFromPointer of every concrete streamable class of the framework
// and the components: when `other` is of the class of `self` and is another
// object, `self` is destroyed and copy-constructed from it in place. Returns
// `other` as that class, or null.
#pragma once

#include "xml/Persistent.h"

#include <new>

template <class T>
Persistent* CopyInPlace(T* self, const Persistent* other) {
    const T* source = dynamic_cast<const T*>(other);
    if (source && source != self) {
        self->~T();
        new (self) T(*source);
    }
    return const_cast<T*>(source);
}
