// Streaming of a list of objects held by pointer, as the component keeps its
// devices, a device its tests and a test its parameters: the count, then
// each object by pointer.
#pragma once

#include "xml/Persistent.h"

// Writes the count and each object of `objects`, or reads that many objects
// and hands each to `add`, which takes it over. An object whose read failed
// part-way is deleted before the error goes on: nothing else holds it.
template <class T, class List, class Add>
void StreamPointerList(ptstream& stream, direction dir, const List& objects, Add add) {
    if (dir == dirWrite) {
        optstream& out = dynamic_cast<optstream&>(stream);
        out << static_cast<unsigned>(objects.size());
        for (const T* object : objects)
            out << static_cast<const Persistent*>(object);
        return;
    }
    iptstream& in = dynamic_cast<iptstream&>(stream);
    unsigned count = 0;
    in >> count;
    for (unsigned i = 0; i < count; ++i) {
        T* object = nullptr;
        try {
            in >> object;
        } catch (...) {
            delete object;
            throw;
        }
        add(object);
    }
}
