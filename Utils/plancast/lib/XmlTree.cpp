// The node classes of the tree: attributes, ownership of nested nodes,
// deep copies and their parent links.
#include "Utils/plancast/lib/XmlTree.h"

#include "Utils/plancast/lib/Strprintf.h"
#include "Utils/plancast/lib/XmlEventParser.h"
#include "Utils/plancast/lib/XmlTreeMemory.h"

#include <sstream>

// Keeps the tree's ownership and parent links: an element owns the objects in its nested list,
// deletes them when it is cleared or destroyed, and is the parent they point to. Adopt takes over
// the pointer it is given, while AddNestedObject stores a copy and leaves the original with the
// caller. Deep copies go through CreateCopy, so a node copies its own subtree and the receiving
// element then sets the link to itself. Clear serves destructors and assignments alike, and also
// cuts the node's own parent link.
void XmlBase::DoSomething() const {}

namespace xml {

XmlObject::~XmlObject() = default;

void XmlObject::Clear() { parent = nullptr; }

// A node without a parent is its own root if it is an element; a detached comment, for example,
// gives null.
XmlElement* XmlObject::GetRootElement() const {
    if (!parent)
        return dynamic_cast<XmlElement*>(const_cast<XmlObject*>(this));
    XmlElement* top = parent;
    while (top->parent)
        top = top->parent;
    return top;
}

// Counts the ancestors: 0 for a node without a parent, 1 for its children.
int XmlObject::GetNestingLevel() const {
    int level = 0;
    for (const XmlElement* up = parent; up; up = up->parent)
        ++level;
    return level;
}

std::string XmlObject::ToString() const {
    std::ostringstream out;
    OutputStream(out);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const XmlObject& object) { return object.OutputStream(out); }

// The class name picks exactly this level's Clear; the parts of derived classes are already
// destroyed at this point.
XmlTagObject::~XmlTagObject() { XmlTagObject::Clear(); }

void XmlTagObject::Clear() {
    XmlObject::Clear();
    // KeepString must see the string before clear(), while it still holds its memory. The clear()
    // after it leaves the string empty whether or not that memory was taken.
    KeepString(tagname);
    tagname.clear();
    for (XmlAttribute& a : attributes) {
        KeepString(a.name);
        KeepString(a.value);
    }
    attributes.clear();
}

XmlTagObject::iterator XmlTagObject::FindAttribute(const std::string& name) {
    iterator a = attributes.begin();
    while (a != attributes.end() && a->GetName() != name)
        ++a;
    return a;
}

XmlTagObject::const_iterator XmlTagObject::FindAttribute(const std::string& name) const {
    const_iterator a = attributes.begin();
    while (a != attributes.end() && a->GetName() != name)
        ++a;
    return a;
}

// An existing attribute keeps its place and only changes its value; a new one goes to the end, so
// names stay unique here. Appending may move the list and invalidate iterators obtained earlier.
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, const std::string& value) {
    iterator a = FindAttribute(name);
    if (a != attributes.end()) {
        a->SetValue(value);
        return a;
    }
    attributes.emplace_back(name, value);
    return attributes.end() - 1;
}

// A null pointer is stored as an empty value. Without this overload a string literal would go to
// the bool one, since C++ prefers that built-in conversion to constructing a std::string.
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, const char* value) {
    return SetAttribute(name, std::string(value ? value : ""));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, bool value) {
    return SetAttribute(name, std::string(value ? one : zero));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, int value) {
    return SetAttribute(name, pStrprintf(dfmt, value));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, unsigned int value) {
    return SetAttribute(name, pStrprintf(ufmt, value));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, long value) {
    return SetAttribute(name, pStrprintf(ldfmt, value));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, unsigned long value) {
    return SetAttribute(name, pStrprintf(lufmt, value));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, float value) {
    return SetAttribute(name, pStrprintf(ffmt, static_cast<double>(value)));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, double value) {
    return SetAttribute(name, pStrprintf(lffmt, value));
}
XmlTagObject::iterator XmlTagObject::SetAttribute(const std::string& name, long double value) {
    return SetAttribute(name, pStrprintf(Lffmt, value));
}

XmlAttribute::XmlAttribute(ParsedKey, const char* name, std::size_t nameLength, const char* value,
                           std::size_t valueLength, bool hasReference)
    : name(name, nameLength),
      value(hasReference || valueLength > shortStringMost ? std::string() : std::string(value, valueLength)) {
    // The value was left empty above in these two cases, so that it is filled by the functions
    // that convert references or reserve memory for long strings. A short value without references
    // is built directly.
    if (hasReference)
        AssignEntitiesConverted(this->value, value, valueLength);
    else if (valueLength > shortStringMost)
        AssignString(this->value, value, valueLength);
}

void XmlTagObject::SetParsedAttribute(const char* name, std::size_t nameLength, const char* value,
                                      std::size_t valueLength, bool hasReference) {
    // A name repeated in one tag overwrites the earlier value in place: a="1" a="2" leaves a
    // single attribute a with the value 2.
    for (XmlAttribute& a : attributes)
        if (IsSameName(a.GetName(), name, nameLength)) {
            if (hasReference)
                AssignEntitiesConverted(a.value, value, valueLength);
            else
                AssignString(a.value, value, valueLength);
            return;
        }
    // Most tags carry a few attributes: one allocation for them.
    if (attributes.empty())
        attributes.reserve(4);
    attributes.emplace_back(XmlAttribute::ParsedKey(), name, nameLength, value, valueLength, hasReference);
}

void XmlTagObject::DeleteAttribute(const std::string& name) {
    iterator a = FindAttribute(name);
    if (a != attributes.end())
        attributes.erase(a);
}

std::string XmlTagObject::GetAttributeValue(const std::string& name, const std::string& defaultValue) const {
    const_iterator a = FindAttribute(name);
    // The default is returned only for a missing attribute; one that is present but empty gives
    // its empty value.
    return a != attributes.end() ? a->GetValue() : defaultValue;
}

// Assignment makes the target a copy of the source without a parent, as if
// destroyed and copy-constructed in place.
XmlProcessingInstruction& XmlProcessingInstruction::operator=(const XmlProcessingInstruction& other) {
    // Without this check a node assigned to itself would be cleared before it is copied. The other
    // assignment operators here test for the same reason.
    if (this != &other) {
        XmlTagObject::Clear();
        XmlTagObject::operator=(other);
    }
    return *this;
}

XmlProcessingInstruction::~XmlProcessingInstruction() = default;

XmlComment& XmlComment::operator=(const XmlComment& other) {
    if (this != &other) {
        XmlComment::Clear();
        text = other.text;
    }
    return *this;
}

XmlComment::~XmlComment() { XmlComment::Clear(); }

void XmlComment::Clear() {
    XmlObject::Clear();
    KeepString(text);
    text.clear();
}

XmlCDATA& XmlCDATA::operator=(const XmlCDATA& other) {
    if (this != &other) {
        XmlCDATA::Clear();
        text = other.text;
    }
    return *this;
}

XmlCDATA::~XmlCDATA() { XmlCDATA::Clear(); }

void XmlCDATA::Clear() {
    XmlObject::Clear();
    KeepString(text);
    text.clear();
}

// The result list of the last search is not copied, because its pointers lead into the source's
// tree.
XmlElement::XmlElement(const XmlElement& other) : XmlTagObject(other), textValue(other.textValue) {
    CopyNestedFrom(other);
}

void XmlElement::CopyNestedFrom(const XmlElement& other) {
    nestedObjects.reserve(other.nestedObjects.size());
    // Each copy has already pointed its own subtree into itself.
    for (const XmlObject* object : other.nestedObjects)
        Adopt(object->CreateCopy());
}

// The source may lie inside this element's own subtree: it is copied
// before anything here is deleted.
XmlElement& XmlElement::operator=(const XmlElement& other) {
    if (this != &other) {
        // Copying comes first also because it may throw: the target is then still unchanged.
        XmlElement copy(other);
        XmlElement::Clear();
        XmlTagObject::operator=(copy);
        textValue.swap(copy.textValue);
        // The list swapped into the copy is empty after Clear, so the copy's destructor deletes no
        // children.
        nestedObjects.swap(copy.nestedObjects);
        // Only the direct children still point to the local copy, which is about to be destroyed;
        // deeper nodes already have the right parents.
        for (XmlObject* object : nestedObjects)
            object->parent = this;
    }
    return *this;
}

XmlElement::~XmlElement() { XmlElement::Clear(); }

void XmlElement::Clear() {
    XmlTagObject::Clear();
    KeepString(textValue);
    textValue.clear();
    ClearNestedObjects();
    // These pointers may lead to the children just deleted.
    foundElements.clear();
    foundCursor = 0;
}

// Takes ownership: the object must come from new, must not be null and must not belong to another
// element, or it would be deleted twice.
XmlObject* XmlElement::Adopt(XmlObject* object) {
    object->parent = this;
    // An element read from a text takes its nodes one by one: a few places
    // at once.
    if (nestedObjects.capacity() == 0)
        nestedObjects.reserve(4);
    nestedObjects.push_back(object);
    return object;
}

void XmlElement::Adopt(XmlObject* const* objects, std::size_t count) {
    // Room for the whole batch is made before the first link changes, so a failed allocation
    // leaves the objects and the list as they were.
    nestedObjects.reserve(nestedObjects.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        objects[i]->parent = this;
        nestedObjects.push_back(objects[i]);
    }
}

XmlElement::object_iterator XmlElement::AddNestedObject(const XmlObject& object) {
    return AddNestedObject(object, nestedObjects.end());
}

// The copy goes in before the given position, and the returned iterator points to it. Other
// iterators into the list may be invalid afterwards, as the insertion can move it.
XmlElement::object_iterator XmlElement::AddNestedObject(const XmlObject& object, object_iterator position) {
    XmlObject* copy = object.CreateCopy();
    copy->parent = this;
    return nestedObjects.insert(position, copy);
}

// The position must refer to an object, not to the end. The returned iterator refers to the object
// that followed, so a loop can go on from it.
XmlElement::object_iterator XmlElement::DeleteNestedObject(object_iterator position) {
    XmlObject* object = *position;
    object_iterator next = nestedObjects.erase(position);
    delete object;
    return next;
}

void DeleteObjects(XmlObjects& objects) {
    XmlObjects deleting;
    // The caller's list is empty before the first destructor runs, so it does not hold pointers to
    // deleted objects at any time.
    deleting.swap(objects);
    for (XmlObject* object : deleting)
        delete object;
}

void XmlElement::ClearNestedObjects() { DeleteObjects(nestedObjects); }

// Sets the parent links of the whole subtree from this element down; ownership and order stay as
// they are.
void XmlElement::ClaimChildren() {
    for (XmlObject* object : nestedObjects) {
        object->parent = this;
        if (XmlElement* element = dynamic_cast<XmlElement*>(object))
            element->ClaimChildren();
    }
}

bool XmlElement::FindAndDelete(XmlElement* target) {
    for (object_iterator o = nestedObjects.begin(); o != nestedObjects.end(); ++o) {
        if (*o == target) {
            DeleteNestedObject(o);
            // The deletion has invalidated the iterator, so the search must stop here.
            return true;
        }
        XmlElement* element = dynamic_cast<XmlElement*>(*o);
        // Each child's subtree is searched before the next child. The element the search starts
        // from is not compared itself, so it cannot delete itself.
        if (element && element->FindAndDelete(target))
            return true;
    }
    return false;
}

}  // namespace xml
