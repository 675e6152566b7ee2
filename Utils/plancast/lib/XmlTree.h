// plancast's own XML tree: the node classes, their attributes, ownership by
// copies, entity conversion and the name constants. Parsing is in
// XmlDocument.h, files in XmlFiles.h.
#pragma once

#include <cstddef>
#include <new>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The common base of every node of the library.
class XmlBase {
public:
    virtual void DoSomething() const;
};

namespace xml {

extern const char* const blankStr;
extern const char* const space;
extern const char* const equal;
extern const char* const quotes;
extern const char* const ltChar;
extern const char* const gtChar;
extern const char* const slash;
extern const char* const xmlDecTag;
extern const char* const openComment;
extern const char* const closeComment;
extern const char* const openCDATA;
extern const char* const closeCDATA;
extern const char* const openProcInst;
extern const char* const closeProcInst;
extern const char* const newLine;
extern const char* const one;
extern const char* const zero;
extern const char* const dfmt;
extern const char* const ufmt;
extern const char* const ldfmt;
extern const char* const lufmt;
extern const char* const ffmt;
extern const char* const lffmt;
extern const char* const Lffmt;

// Each entry is the character followed by its reference; tried in this order.
extern const char* const ltRef;
extern const char* const gtRef;
extern const char* const ampRef;
extern const char* const aposRef;
extern const char* const quotRef;
extern const char* const entityRefs[6];  // the five entries and a null end

std::string ConvertCharsToEntities(const std::string& text);
std::string ConvertEntitiesToChars(const std::string& text);
std::string ConvertEntitiesToChars(const char* text, std::size_t length);

// Memory for nodes and their lists, from size classes kept by the thread
// (XmlNodePool.cpp); larger blocks come from the heap.
void* NodeMemoryAllocate(std::size_t bytes);
// Gives back a block of NodeMemoryAllocate with the same `bytes`.
void NodeMemoryRelease(void* block, std::size_t bytes) noexcept;

// The allocator of the tree's lists: a document read and dropped again and
// again reuses the memory of its attribute and child lists.
template <class T>
class NodeAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    NodeAllocator() noexcept = default;
    template <class U>
    NodeAllocator(const NodeAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(NodeMemoryAllocate(n * sizeof(T)));
    }
    void deallocate(T* block, std::size_t n) noexcept { NodeMemoryRelease(block, n * sizeof(T)); }

    template <class U>
    bool operator==(const NodeAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const NodeAllocator<U>&) const noexcept {
        return false;
    }
};

class XmlElement;

class XmlObject : public XmlBase {
public:
    XmlObject() = default;
    XmlObject(const XmlObject&) : XmlBase() {}
    virtual XmlObject* CreateCopy() const = 0;
    virtual ~XmlObject();
    virtual void Clear();
    virtual std::ostream& OutputStream(std::ostream& out) const = 0;

    // Nodes take their memory from the library's own pool (XmlNodePool.cpp).
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    XmlElement* GetParentElement() const { return parent; }
    XmlElement* GetRootElement() const;
    int GetNestingLevel() const;
    std::string ToString() const;

protected:
    XmlObject& operator=(const XmlObject&) { return *this; }
    void Indent(std::ostream& out) const;

private:
    friend class XmlElement;
    XmlElement* parent = nullptr;
};

std::ostream& operator<<(std::ostream& out, const XmlObject& object);

// An owning list of nodes, in document order.
using XmlObjects = std::vector<XmlObject*, NodeAllocator<XmlObject*>>;

// Deletes every node of an owning list and empties it.
void DeleteObjects(XmlObjects& objects);

class XmlTagObject;

class XmlAttribute {
public:
    // Only the document builder makes one.
    class ParsedKey {
        friend class XmlTagObject;
        ParsedKey() {}
    };

    XmlAttribute(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
    // An attribute read from a text: the name as it stands there, the value
    // with its entity references converted (when it holds any), each string
    // built in place.
    XmlAttribute(ParsedKey, const char* name, std::size_t nameLength, const char* value, std::size_t valueLength,
                 bool hasReference);
    const std::string& GetName() const { return name; }
    const std::string& GetValue() const { return value; }
    void SetValue(const std::string& text) { value = text; }

private:
    friend class XmlTagObject;  // hands the strings of its attributes to the reserve
    std::string name;
    std::string value;
};

using XmlAttributes = std::vector<XmlAttribute, NodeAllocator<XmlAttribute>>;

// Writes each attribute with a name as ` name="value"`, the value escaped.
std::ostream& operator<<(std::ostream& out, const XmlAttributes& attributes);

class XmlTagObject : public XmlObject {
public:
    using iterator = XmlAttributes::iterator;
    using const_iterator = XmlAttributes::const_iterator;

    XmlTagObject() = default;
    explicit XmlTagObject(const std::string& tagname) : tagname(tagname) {}
    XmlTagObject(const XmlTagObject& other) : XmlObject(other), tagname(other.tagname), attributes(other.attributes) {}
    ~XmlTagObject() override;
    void Clear() override;

    const std::string& GetTagname() const { return tagname; }
    void SetTagname(const std::string& name) { tagname = name; }

    std::size_t GetNumberOfAttributes() const { return attributes.size(); }
    iterator BeginAttributes() { return attributes.begin(); }
    iterator EndAttributes() { return attributes.end(); }
    const_iterator BeginAttributes() const { return attributes.begin(); }
    const_iterator EndAttributes() const { return attributes.end(); }
    const XmlAttributes& GetAttributes() const { return attributes; }

    iterator FindAttribute(const std::string& name);
    const_iterator FindAttribute(const std::string& name) const;
    bool HasAttribute(const std::string& name) const { return FindAttribute(name) != attributes.end(); }

    iterator SetAttribute(const std::string& name, const char* value);
    iterator SetAttribute(const std::string& name, const std::string& value);
    iterator SetAttribute(const std::string& name, bool value);
    iterator SetAttribute(const std::string& name, int value);
    iterator SetAttribute(const std::string& name, unsigned int value);
    iterator SetAttribute(const std::string& name, long value);
    iterator SetAttribute(const std::string& name, unsigned long value);
    iterator SetAttribute(const std::string& name, float value);
    iterator SetAttribute(const std::string& name, double value);
    iterator SetAttribute(const std::string& name, long double value);
    void DeleteAttribute(const std::string& name);
    std::string GetAttributeValue(const std::string& name, const std::string& defaultValue) const;

protected:
    XmlTagObject& operator=(const XmlTagObject&) = default;

private:
    friend class XmlDocument;
    // SetAttribute for the document builder, without copies of the text:
    // the value is converted from its entity references.
    void SetParsedAttribute(const char* name, std::size_t nameLength, const char* value, std::size_t valueLength,
                            bool hasReference);

    std::string tagname;
    XmlAttributes attributes;
};

class XmlProcessingInstruction : public XmlTagObject {
public:
    XmlProcessingInstruction() = default;
    explicit XmlProcessingInstruction(const std::string& target) : XmlTagObject(target) {}
    XmlProcessingInstruction(const XmlProcessingInstruction& other) : XmlTagObject(other) {}
    XmlProcessingInstruction& operator=(const XmlProcessingInstruction& other);
    XmlObject* CreateCopy() const override { return new XmlProcessingInstruction(*this); }
    ~XmlProcessingInstruction() override;
    std::ostream& OutputStream(std::ostream& out) const override;
};

class XmlComment : public XmlObject {
public:
    XmlComment() = default;
    explicit XmlComment(const std::string& text) : text(text) {}
    XmlComment(const XmlComment& other) : XmlObject(other), text(other.text) {}
    XmlComment& operator=(const XmlComment& other);
    XmlObject* CreateCopy() const override { return new XmlComment(*this); }
    ~XmlComment() override;
    void Clear() override;
    std::ostream& OutputStream(std::ostream& out) const override;
    const std::string& GetText() const { return text; }

private:
    std::string text;
};

class XmlCDATA : public XmlObject {
public:
    XmlCDATA() = default;
    explicit XmlCDATA(const std::string& text) : text(text) {}
    XmlCDATA(const XmlCDATA& other) : XmlObject(other), text(other.text) {}
    XmlCDATA& operator=(const XmlCDATA& other);
    XmlObject* CreateCopy() const override { return new XmlCDATA(*this); }
    ~XmlCDATA() override;
    void Clear() override;
    std::ostream& OutputStream(std::ostream& out) const override;
    const std::string& GetText() const { return text; }

private:
    std::string text;
};

class XmlElement : public XmlTagObject {
public:
    using Objects = XmlObjects;
    using object_iterator = Objects::iterator;
    using const_object_iterator = Objects::const_iterator;

    XmlElement() = default;
    XmlElement(const std::string& tagname, const std::string& text) : XmlTagObject(tagname), textValue(text) {}
    XmlElement(const XmlElement& other);
    XmlElement& operator=(const XmlElement& other);
    XmlObject* CreateCopy() const override { return new XmlElement(*this); }
    ~XmlElement() override;
    void Clear() override;
    std::ostream& OutputStream(std::ostream& out) const override;

    // Replaces this element with the root of the text (XmlDocument.cpp).
    virtual void Parse(char* text, bool validateNames);
    virtual void Parse(const std::string& text, bool validateNames);

    const std::string& GetTextValue() const { return textValue; }
    void SetTextValue(const std::string& text) { textValue = text; }

    std::size_t GetNumberOfNestedObjects() const { return nestedObjects.size(); }
    object_iterator BeginNestedObjects() { return nestedObjects.begin(); }
    object_iterator EndNestedObjects() { return nestedObjects.end(); }
    const_object_iterator BeginNestedObjects() const { return nestedObjects.begin(); }
    const_object_iterator EndNestedObjects() const { return nestedObjects.end(); }

    object_iterator AddNestedObject(const XmlObject& object);
    object_iterator AddNestedObject(const XmlObject& object, object_iterator position);
    object_iterator DeleteNestedObject(object_iterator position);
    void ClearNestedObjects();
    void ClaimChildren();
    bool FindAndDelete(XmlElement* target);

    // Paths and predicates (XmlSearch.cpp).
    std::vector<XmlElement*> FindElements(const std::string& path) const;
    XmlElement* FindFirstElement(const std::string& path) const;
    XmlElement* FindNextElement() const;
    std::string GetXpathValue(const std::string& path, const std::string& defaultValue) const;
    bool MatchesXpathPredicate(const std::string& predicate) const;
    void DeleteElements(const std::string& path);

protected:
    // Takes a node made on the heap for this element, without a copy.
    XmlObject* Adopt(XmlObject* object);
    // Takes count such nodes after those it holds.
    void Adopt(XmlObject* const* objects, std::size_t count);
    // Renders the element itself, whatever the class of this object.
    std::ostream& OutputElement(std::ostream& out) const;

private:
    friend class XmlDocument;
    friend class XmlPathSearch;
    void CopyNestedFrom(const XmlElement& other);

    std::string textValue;
    Objects nestedObjects;
    mutable std::vector<XmlElement*> foundElements;
    mutable std::size_t foundCursor = 0;
};

}  // namespace xml
