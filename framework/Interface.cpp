/*
 * Copies and streams one interface record, which is three strings and a role. Device keeps such
 * records by value and streams them one after another.
 */
#include "framework/Interface.h"

#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"

static ClassRegistrar<Interface> InterfaceClassRegistrar;

Interface::Interface() : role(roleParent) {}

Interface::Interface(const Interface& other) = default;

Interface::Interface(const std::string& name, const std::string& caption, const std::string& description,
                     const InterfaceRole& role)
    : name(name), caption(caption), description(description), role(role) {}

Interface& Interface::operator=(const Interface& other) {
    name = other.name;
    caption = other.caption;
    description = other.description;
    role = other.role;
    return *this;
}

Interface::~Interface() = default;

void Interface::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    StreamField(stream, dir, name);
    StreamField(stream, dir, caption);
    StreamField(stream, dir, description);
    // Both directions share this local: a write sends the current role, a read overwrites it
    // before the cast back. The enum is based on int, so the cast is defined for any number read.
    int roleNumber = role;
    StreamField(stream, dir, roleNumber);
    if (dir == dirRead)
        role = static_cast<InterfaceRole>(roleNumber);
}

Persistent* Interface::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }
