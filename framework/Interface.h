// An interface record of a device: a named link to another device, written
// into the device's XML with its role.
#pragma once

#include "xml/Persistent.h"

#include <string>

// Stored as int; any other value is kept and written without a role.
enum InterfaceRole : int { roleParent = 0, roleChild = 1, roleSibling = 2 };

class Interface : public Persistent {
public:
    Interface();
    Interface(const Interface& other);
    Interface(const std::string& name, const std::string& caption, const std::string& description,
              const InterfaceRole& role);
    Interface& operator=(const Interface& other);
    ~Interface() override;

    const std::string& GetName() const { return name; }
    const std::string& GetCaption() const { return caption; }
    const std::string& GetDescription() const { return description; }
    InterfaceRole GetRole() const { return role; }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "Interface"; }
    Persistent* CreateCopy() const override { return new Interface(*this); }

private:
    std::string name;
    std::string caption;
    std::string description;
    InterfaceRole role;
};
