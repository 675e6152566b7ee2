// Vectors of attributes and elements in object streams. Elements are read
// in place into room reserved up front, so an element recorded by the
// stream keeps its address while the stream reads on.
#include "xml/Persistent.h"
#include "xml/XmlObject.h"

#include <stdexcept>

namespace {

template <class Vector>
optstream& WriteObjects(optstream& out, const Vector& v) {
    out << static_cast<unsigned int>(v.size());
    for (const auto& element : v)
        out << static_cast<const Persistent&>(element);
    return out;
}

template <class Vector>
iptstream& ReadObjects(iptstream& in, Vector& v) {
    unsigned int count;
    in >> count;
    // Every element takes at least a tag byte and a four-byte index.
    if (count > in.Remaining() / 5)
        throw std::runtime_error("Unexpected end of object stream");
    v.reserve(v.size() + count);
    for (unsigned int i = 0; i < count; ++i) {
        v.emplace_back();
        in >> static_cast<Persistent&>(v.back());
    }
    return in;
}

}  // namespace

optstream& operator<<(optstream& out, const std::vector<XmlAttribute>& v) { return WriteObjects(out, v); }
iptstream& operator>>(iptstream& in, std::vector<XmlAttribute>& v) { return ReadObjects(in, v); }
optstream& operator<<(optstream& out, const std::vector<XmlObject>& v) { return WriteObjects(out, v); }
iptstream& operator>>(iptstream& in, std::vector<XmlObject>& v) { return ReadObjects(in, v); }
optstream& operator<<(optstream& out, const XmlObject::AttributeList& v) { return WriteObjects(out, v); }
iptstream& operator>>(iptstream& in, XmlObject::AttributeList& v) { return ReadObjects(in, v); }
optstream& operator<<(optstream& out, const XmlObject::ObjectList& v) { return WriteObjects(out, v); }
iptstream& operator>>(iptstream& in, XmlObject::ObjectList& v) { return ReadObjects(in, v); }
