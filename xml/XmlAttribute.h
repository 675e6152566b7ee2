// Name/value pair of an element or of its XML declaration.
#pragma once

#include "xml/Persistent.h"

#include <iosfwd>
#include <string>
#include <utility>

class TEXTXML_API XmlAttribute final : public Persistent {
public:
    XmlAttribute() = default;
    XmlAttribute(const XmlAttribute& other) = default;
    XmlAttribute(XmlAttribute&& other) noexcept = default;
    XmlAttribute(const std::string& name, const std::string& value);
    XmlAttribute(std::string&& name, std::string&& value) noexcept : name(std::move(name)), value(std::move(value)) {}
    // From pieces of a text.
    XmlAttribute(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength)
        : name(name, nameLength), value(value, valueLength) {}
    ~XmlAttribute() override = default;
    XmlAttribute& operator=(const XmlAttribute& other) = default;
    XmlAttribute& operator=(XmlAttribute&& other) noexcept = default;

    const std::string& GetName() const { return name; }
    const std::string& GetValue() const { return value; }
    void SetValue(const std::string& text) { value = text; }
    // Written in base 16 or 8 (lower-case digits, no prefix); any other base
    // is decimal.
    void SetValue(int number, int base);
    // As a standard output stream writes a double (%g, precision 6).
    void SetValue(double number);

    // Names compare without regard to case; values are not compared.
    bool operator==(const XmlAttribute& other) const;
    bool operator<(const XmlAttribute& other) const;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "XmlAttribute"; }
    Persistent* CreateCopy() const override { return new XmlAttribute(*this); }

private:
    friend class XmlObject;
    friend class XmlTextParser;
    std::string name;
    std::string value;
};

// Writes name="value" with '"', '&', '<' and '>' escaped; nothing for an
// attribute without a name.
TEXTXML_API std::ostream& operator<<(std::ostream& out, const XmlAttribute& attribute);
