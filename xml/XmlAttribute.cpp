/*
 * Element attributes are built, given values, compared, streamed and copied here. Comparison looks
 * at the name alone, while streaming and copying carry name and value together.
 */
#include "xml/XmlAttribute.h"

#include "xml/NumberText.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/TextHelpers.h"

#include <iomanip>

static ClassRegistrar<XmlAttribute> XmlAttributeClassRegistrar;

XmlAttribute::XmlAttribute(const std::string& name, const std::string& value) : name(name), value(value) {}

void XmlAttribute::SetValue(int number, int base) {
    // Hex and octal show a negative number as its unsigned bit pattern: with a 32-bit int, -1 in
    // base 16 gives "ffffffff", while 255 gives "ff".
    std::ostringstream out;
    if (base == 16)
        out << std::hex;
    else if (base == 8)
        out << std::oct;
    out << number;
    value = out.str();
}

void XmlAttribute::SetValue(double number) { value = StreamText(number); }

bool XmlAttribute::operator==(const XmlAttribute& other) const {
    return name.size() == other.name.size() && compare_nocase(name, other.name) == 0;
}

bool XmlAttribute::operator<(const XmlAttribute& other) const { return compare_nocase(name, other.name) < 0; }

void XmlAttribute::ReadAndWrite(ptstream& stream, direction dir, unsigned /*version*/) {
    // Name goes before value in both directions, so swapping these lines would misread streams
    // already written.
    StreamField(stream, dir, name);
    StreamField(stream, dir, value);
}

Persistent* XmlAttribute::CopyFromPointer(const Persistent* other) {
    // Null or an object of another class gives null here: nothing is assigned, and the caller gets
    // null back.
    const XmlAttribute* attribute = dynamic_cast<const XmlAttribute*>(other);
    if (attribute && attribute != this)
        *this = *attribute;
    return const_cast<XmlAttribute*>(attribute);
}
