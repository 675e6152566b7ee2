// The in-memory XML element. An element holds its attributes and child
// elements by value, so a tree is a value: copying an element copies its
// subtree, and a copy is always a root. Pointers into a tree stay valid only
// until the list that holds the pointee changes.
#pragma once

#include "xml/Persistent.h"
#include "xml/TextHelpers.h"
#include "xml/TreeMemory.h"
#include "xml/XmlAttribute.h"

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

// Presentation flags of properties and elements.
TEXTXML_API extern const int xafPhysical;
TEXTXML_API extern const int xafLogical;
TEXTXML_API extern const int xafSysMgmt;
TEXTXML_API extern const int xafTechnical;
TEXTXML_API extern const int xafHexData;

class TEXTXML_API XmlObject : public Persistent {
public:
    enum InsertionMode { Prepend = 0, Append = 1 };

    // The element's own lists take their memory from the tree memory.
    using ObjectList = std::vector<XmlObject, TreeAllocator<XmlObject>>;
    using AttributeList = std::vector<XmlAttribute, TreeAllocator<XmlAttribute>>;
    using ObjectIterator = ObjectList::iterator;
    using ConstObjectIterator = ObjectList::const_iterator;
    using AttributeIterator = AttributeList::iterator;
    using ConstAttributeIterator = AttributeList::const_iterator;

    XmlObject();
    explicit XmlObject(const std::string& text);
    XmlObject(const XmlObject& other);
    // Moves keep the element's place (parent link and depth) and re-point
    // its children at the new address; the child vectors rely on this when
    // they grow or shift.
    XmlObject(XmlObject&& other) noexcept
        : Persistent(),
          tag(std::move(other.tag)),
          content(std::move(other.content)),
          parent(other.parent),
          depth(other.depth),
          attributes(std::move(other.attributes)),
          declaration(std::move(other.declaration)),
          instructions(std::move(other.instructions)),
          children(std::move(other.children)) {
        for (XmlObject& child : children)
            child.parent = this;
    }
    XmlObject& operator=(const XmlObject& other);
    XmlObject& operator=(XmlObject&& other) noexcept;
    ~XmlObject() override;

    // Element fields.
    const std::string& GetTag() const { return tag; }
    void SetTag(const std::string& text) { tag = text; }
    std::string& GetContent() { return content; }
    const std::string& GetContent() const { return content; }
    void SetContent(const std::string& text) { content = text; }
    void AddContent(const std::string& text, InsertionMode mode);
    XmlObject* GetParentObject() const { return parent; }
    int GetDepth() const { return depth; }

    bool operator==(const XmlObject& other) const;
    bool operator<(const XmlObject& other) const;
    int CompareTag(const std::string& name) const;

    void Clear();
    bool IsEmpty() const;

    // Children.
    XmlObject* AddObject(const XmlObject& child);
    XmlObject* AddObjectAt(XmlObject* position, const XmlObject& child);
    XmlObject* AddObjectList(std::vector<XmlObject>& list);
    void DeleteObject(XmlObject* child);
    void RemoveObjects(const std::string& tag);
    void RemoveAllObjects();
    std::vector<XmlObject*> FindObjects(const std::string& tag) const;
    unsigned GetNumberOfObjects() const { return static_cast<unsigned>(children.size()); }
    XmlObject* GetObjectAt(unsigned i) { return &children[i]; }
    const XmlObject* GetObjectAt(unsigned i) const { return &children[i]; }
    XmlObject* BeginObjects() { return children.data(); }
    XmlObject* EndObjects() { return children.data() + children.size(); }
    const XmlObject* BeginObjects() const { return children.data(); }
    const XmlObject* EndObjects() const { return children.data() + children.size(); }
    std::vector<XmlObject> GetObjectList() const { return std::vector<XmlObject>(children.begin(), children.end()); }
    void SetDepth(int newDepth) const;
    void ClaimChildren() const;

    // Attributes (names unique without regard to case).
    XmlAttribute* SetAttribute(const std::string& name, const std::string& value);
    XmlAttribute* SetAttribute(const std::string& name, int value);
    XmlAttribute* SetAttribute(const std::string& name, long value);
    XmlAttribute* SetAttribute(const std::string& name, double value);
    XmlAttribute* AddAttribute(const std::string& name, const std::string& value);
    XmlAttribute* AddAttribute(const std::string& name, int value);
    XmlAttribute* FindAttribute(const std::string& name);
    const XmlAttribute* FindAttribute(const std::string& name) const;
    std::string GetAttributeValue(const std::string& name, const std::string& defaultValue = "") const;
    int CompareAttributeValue(const std::string& name, const std::string& text) const;
    void DeleteAttribute(const std::string& name);
    void DeleteAttribute(XmlAttribute* attribute);
    void RemoveAllAttributes() { attributes.clear(); }
    unsigned GetNumberOfAttributes() const { return static_cast<unsigned>(attributes.size()); }
    XmlAttribute* GetAttributeAt(unsigned i) { return &attributes[i]; }
    const XmlAttribute* GetAttributeAt(unsigned i) const { return &attributes[i]; }
    XmlAttribute* BeginAttributes() { return attributes.data(); }
    XmlAttribute* EndAttributes() { return attributes.data() + attributes.size(); }
    const XmlAttribute* BeginAttributes() const { return attributes.data(); }
    const XmlAttribute* EndAttributes() const { return attributes.data() + attributes.size(); }
    std::vector<XmlAttribute> GetAttributeList() const {
        return std::vector<XmlAttribute>(attributes.begin(), attributes.end());
    }
    void SetAttributeList(const std::vector<XmlAttribute>& list) { attributes.assign(list.begin(), list.end()); }

    // XML declaration.
    XmlAttribute* SetXmlAttribute(const std::string& name, const std::string& value);
    std::string GetXmlAttributeValue(const std::string& name, const std::string& defaultValue = "") const;
    const XmlAttribute* FindXmlAttribute(const std::string& name) const;
    void DeleteXmlAttribute(const std::string& name);
    void ClearXmlDeclaration() { declaration.clear(); }
    const std::vector<XmlAttribute>& GetXmlDeclaration() const { return declaration; }

    // Processing instructions, each from "<?" through "?>".
    std::vector<std::string>& GetInstructions() { return instructions; }
    const std::vector<std::string>& GetInstructions() const { return instructions; }

    // Properties: <property name=".." caption=".." value=".."/> children.
    XmlObject* AddProperty(const std::string& name, const std::string& caption, const std::string& value, int flag);
    XmlObject* AddProperty(const std::string& name, const std::string& caption, int value, int flag);
    XmlObject* AddProperty(const std::string& name, const std::string& caption, unsigned char value, int flag);
    XmlObject* AddProperty(const std::string& name, const std::string& caption, unsigned int value, int flag);
    XmlObject* AddProperty(const std::string& name, const std::string& caption, unsigned long value, int flag);
    XmlObject* AddProperty(const std::string& name, const std::string& caption, float value, int flag);
    std::string GetProperty(const std::string& name) const;
    void AddFlagAttrs(int flag);

    // XML text. Parse reads one element (with the declaration, comments and
    // processing instructions in front of it) and returns the position just
    // past it; errors throw runtime_error "XML Parsing Error (line ...".
    const char* Parse(const char* text, const XmlObject* parent = nullptr, bool anyAttributeName = false,
                      bool headerOnly = false);
    std::string GetXmlString() const;

    // Lookups with the path-and-filter language: a path of child tags
    // separated by '/', with "." and "..", and an optional bracketed filter
    // on a step; a filter of terms such as "@quick='1' $speed='5'".
    bool MatchesFilter(const std::string& filter) const;
    std::vector<XmlObject*> FindMatchingObjects(const std::string& path, const std::string& filter) const;
    XmlObject* FindFirstMatch(const std::string& path, const std::string& filter) const;
    std::string GetXpathValue(const std::string& path, const std::string& defaultValue) const;

    // XML files: one document, or several one after another (index files),
    // optionally scrambled. A file is always replaced whole.
    bool LoadFromFile(const std::string& path, bool scrambled = false, bool indexFile = false, int index = -1);
    bool SaveToFile(const std::string& path, bool scrambled = false);
    static bool RemoveFromFile(const std::string& path, int index, bool scrambled = false);
    static void encrypt(char* text);
    static void decrypt(char* text);

    // Streaming.
    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "XmlObject"; }
    Persistent* CreateCopy() const override { return new XmlObject(*this); }

private:
    friend class XmlTextParser;
    struct ChildOf {};  // selects the constructor used for copies inside a tree
public:
    // Deep copy placed as a child of `holder` (public only so that the child
    // vector can construct it in place).
    XmlObject(ChildOf, const XmlObject& other, XmlObject* holder);
    // An empty element without a declaration, to become a child at `depth`.
    XmlObject(ChildOf, int depth);

private:
    void CopyContentsFrom(const XmlObject& other);
    bool HoldsChild(const XmlObject& element) const;
    void RelinkChildren();

    std::string tag;
    std::string content;
    mutable XmlObject* parent = nullptr;
    mutable int depth = 0;
    AttributeList attributes;
    mutable std::vector<XmlAttribute> declaration;
    std::vector<std::string> instructions;
    ObjectList children;
};

// Writes the element and its subtree as indented XML text.
TEXTXML_API std::ostream& operator<<(std::ostream& out, const XmlObject& element);

// An element with the tag and nothing else; like an element read from
// text, it carries no XML declaration.
inline XmlObject NewElement(const std::string& tag) {
    XmlObject element;
    element.SetTag(tag);
    element.ClearXmlDeclaration();
    return element;
}

// The element lists in object streams: count, then each element.
TEXTXML_API optstream& operator<<(optstream& out, const XmlObject::AttributeList& v);
TEXTXML_API iptstream& operator>>(iptstream& in, XmlObject::AttributeList& v);
TEXTXML_API optstream& operator<<(optstream& out, const XmlObject::ObjectList& v);
TEXTXML_API iptstream& operator>>(iptstream& in, XmlObject::ObjectList& v);

// Replaces the five predefined entity references by their characters.
TEXTXML_API std::string ConvertEntitiesToChars(const char* text);
