/*
 * Keeps a tree of elements held by value consistent while elements are copied, moved, edited and
 * streamed. Copies go through CopyContentsFrom, which rebuilds a subtree under its new holder, so
 * parent links and depths follow from the new position. Growing or shifting a child vector moves
 * its elements, and the move operations then point their children back at the new address.
 * Attributes, properties and child tags are looked up by scanning a list and comparing names
 * without regard to case. The declaration belongs to a root and is left behind when an element is
 * copied in as a child.
 */
#include "xml/XmlObject.h"

#include "xml/NumberText.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/xmldef.h"

#include <algorithm>

// The header declares these extern; without that declaration in scope, const would make them local
// to this file and other users would not link.
const int xafPhysical = 0;
const int xafLogical = 1;
const int xafSysMgmt = 2;
const int xafTechnical = 3;
const int xafHexData = 4;

static ClassRegistrar<XmlObject> XmlObjectClassRegistrar;

namespace {

// Keeps the part before the first illegal character and drops everything after it, legal or not:
// if the third character is illegal, two remain.
std::string CutAtIllegal(const std::string& value) {
    auto bad = std::find_if(value.begin(), value.end(), [](char c) { return !IsLegalXmlCharacter(c); });
    return std::string(value.begin(), bad);
}

// The lengths are compared first, so names of different length never reach compare_nocase.
bool SameName(const std::string& a, const std::string& b) { return a.size() == b.size() && compare_nocase(a, b) == 0; }

// Sets the value of the attribute of that name (in any case), or appends
// a new one.
template <class List>
XmlAttribute* SetInList(List& list, const std::string& name, const std::string& value) {
    for (XmlAttribute& attribute : list) {
        if (SameName(attribute.GetName(), name)) {
            // A match keeps its place and the spelling of its name: setting "ID" where "id" is
            // stored changes the value alone.
            attribute.SetValue(value);
            return &attribute;
        }
    }
    // Appending may move the list, so attribute pointers obtained earlier must not be used after a
    // new name is set.
    list.emplace_back(name, value);
    return &list.back();
}

}  // namespace

XmlObject::XmlObject() {
    declaration.emplace_back("version", "1.0");
    declaration.emplace_back("encoding", "Shift_JIS");
}

// Parent and depth keep their defaults, null and 0, which makes the copy a root. CopyContentsFrom
// leaves the declaration out, so it is copied here.
XmlObject::XmlObject(const XmlObject& other) {
    CopyContentsFrom(other);
    declaration = other.declaration;
}

// The depth must be set before the contents are copied, because each child takes its own from its
// holder: under a holder at depth 2 this element gets 3 and its children 4.
XmlObject::XmlObject(ChildOf, const XmlObject& other, XmlObject* holder) : parent(holder), depth(holder->depth + 1) {
    CopyContentsFrom(other);
}

XmlObject::XmlObject(ChildOf, int childDepth) : depth(childDepth) {}

XmlObject& XmlObject::operator=(const XmlObject& other) {
    if (this == &other)
        return *this;
    // The full copy is made before anything here changes, because the source may lie inside this
    // element's own subtree and would be destroyed with the old children. An exception while
    // copying also leaves this element as it was.
    XmlObject copy(other);
    parent = nullptr;
    depth = 0;
    tag = std::move(copy.tag);
    content = std::move(copy.content);
    attributes = std::move(copy.attributes);
    declaration = std::move(copy.declaration);
    instructions = std::move(copy.instructions);
    children = std::move(copy.children);
    // The children were built under the local copy and still point at it, so they must be linked
    // here before it goes. Their depths already fit, having been counted from 0.
    RelinkChildren();
    return *this;
}

// Unlike copy assignment, this takes over the parent and depth of the source. The child vector
// uses it to shift elements on erase and insert, where an element changes its address but not its
// place in the tree.
XmlObject& XmlObject::operator=(XmlObject&& other) noexcept {
    if (this == &other)
        return *this;
    tag = std::move(other.tag);
    content = std::move(other.content);
    parent = other.parent;
    depth = other.depth;
    attributes = std::move(other.attributes);
    declaration = std::move(other.declaration);
    instructions = std::move(other.instructions);
    children = std::move(other.children);
    RelinkChildren();
    return *this;
}

// The children's attribute and child lists are blocks of their own, each
// met for the first time when that child is destroyed; asking for all of
// them before the children go lets the memory fetch them side by side
// instead of waiting once for each.
//
// The element's long strings go to the thread's reserve, for the next trees.
XmlObject::~XmlObject() {
    TreeStringKeepLong(tag);
    TreeStringKeepLong(content);
    for (XmlAttribute& attribute : attributes) {
        TreeStringKeepLong(attribute.name);
        TreeStringKeepLong(attribute.value);
    }
    constexpr std::size_t kCacheLine = 64;
    for (const XmlObject& child : children) {
        const char* list = reinterpret_cast<const char*>(child.attributes.data());
        const std::size_t bytes = child.attributes.size() * sizeof(XmlAttribute);
        // Touches each cache line of the attribute block once: 200 bytes give the offsets 0, 64,
        // 128 and 192. An empty list may have a null block, which a prefetch tolerates because it
        // does not fault.
        for (std::size_t offset = 0; offset < bytes; offset += kCacheLine)
            __builtin_prefetch(list + offset);
        __builtin_prefetch(child.children.data());
    }
}

// Copies everything but the position and the declaration; the children
// become descendants of this element with depths counted from its depth
// and no declarations of their own.
void XmlObject::CopyContentsFrom(const XmlObject& other) {
    tag = other.tag;
    content = other.content;
    attributes = other.attributes;
    instructions = other.instructions;
    children.clear();
    // With room for the exact count, no finished child has to move while its siblings are added.
    children.reserve(other.children.size());
    for (const XmlObject& child : other.children)
        children.emplace_back(ChildOf{}, child, this);
}

// One level is enough: the deeper elements keep their holders at the same address, or were linked
// again by the move of their holder.
void XmlObject::RelinkChildren() {
    for (XmlObject& child : children)
        child.parent = this;
}

void XmlObject::AddContent(const std::string& text, InsertionMode mode) {
    if (mode == Prepend)
        content = text + content;
    else if (mode == Append)
        content += text;
}

// Equality looks at the tag alone, so two elements with different attributes, content or children
// can compare equal.
bool XmlObject::operator==(const XmlObject& other) const { return SameName(tag, other.tag); }

bool XmlObject::operator<(const XmlObject& other) const { return compare_nocase(tag, other.tag) < 0; }

int XmlObject::CompareTag(const std::string& name) const { return compare_nocase(tag, name); }

// Parent and depth stay, so a cleared child keeps its place in the tree. The declaration ends up
// empty, not at the default that a new element starts with.
void XmlObject::Clear() {
    attributes.clear();
    declaration.clear();
    instructions.clear();
    children.clear();
    tag.clear();
    content.clear();
}

// The declaration does not count, so a newly constructed element is empty although it already
// carries one.
bool XmlObject::IsEmpty() const {
    return attributes.empty() && instructions.empty() && children.empty() && tag.empty() && content.empty();
}

// Tests by address for a direct child. A deeper descendant lives in another element's block and
// gives false.
bool XmlObject::HoldsChild(const XmlObject& element) const {
    return &element >= children.data() && &element < children.data() + children.size();
}

// Children are copied straight into place, so an add costs the size of the
// added subtree and never re-walks the children already held.
XmlObject* XmlObject::AddObject(const XmlObject& child) {
    // A source from this very list is copied aside first, since growing or shifting the list could
    // move it while it is being read. The local copy lies outside the list, so the second call
    // goes straight to the insertion.
    if (HoldsChild(child)) {
        XmlObject copy(child);
        return AddObject(copy);
    }
    children.emplace_back(ChildOf{}, child, this);
    return &children.back();
}

XmlObject* XmlObject::AddObjectAt(XmlObject* position, const XmlObject& child) {
    if (HoldsChild(child)) {
        XmlObject copy(child);
        return AddObjectAt(position, copy);
    }
    // The position must point into this list or at its end, and is turned into an index before the
    // list can move. With the position at index 2, the new child takes index 2 and the old one
    // moves to 3.
    auto at = children.emplace(children.begin() + (position - children.data()), ChildOf{}, child, this);
    return &*at;
}

XmlObject* XmlObject::AddObjectList(std::vector<XmlObject>& list) {
    children.reserve(children.size() + list.size());
    for (const XmlObject& element : list)
        children.emplace_back(ChildOf{}, element, this);
    // The result is the last child held, so an empty list yields the child that was last before,
    // or null when there is none.
    return children.empty() ? nullptr : &children.back();
}

// The pointer must come from this list, as it is turned into an index without a check. Later
// children shift down by one, so pointers to them no longer name the same element.
void XmlObject::DeleteObject(XmlObject* child) { children.erase(children.begin() + (child - children.data())); }

void XmlObject::RemoveObjects(const std::string& name) {
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [&](const XmlObject& c) { return SameName(c.tag, name); }),
                   children.end());
}

void XmlObject::RemoveAllObjects() { children.clear(); }

// Searches direct children only and returns pointers to the stored elements, in order, not to
// copies.
std::vector<XmlObject*> XmlObject::FindObjects(const std::string& name) const {
    std::vector<XmlObject*> found;
    for (const XmlObject& child : children)
        if (SameName(child.tag, name))
            found.push_back(const_cast<XmlObject*>(&child));
    return found;
}

// Numbers the whole subtree: with 3 given, the children get 4 and theirs 5.
void XmlObject::SetDepth(int newDepth) const {
    depth = newDepth;
    for (const XmlObject& child : children)
        child.SetDepth(newDepth + 1);
}

// Restores parent links through the whole subtree and strips the declarations below this element;
// depths are left alone. The constructor from text runs it once parsing is done.
void XmlObject::ClaimChildren() const {
    for (const XmlObject& child : children) {
        child.parent = const_cast<XmlObject*>(this);
        child.declaration.clear();
        child.ClaimChildren();
    }
}

// The other SetAttribute and AddAttribute overloads end up here, so their values are cut at an
// illegal character as well.
XmlAttribute* XmlObject::SetAttribute(const std::string& name, const std::string& value) {
    return SetInList(attributes, name, CutAtIllegal(value));
}

XmlAttribute* XmlObject::SetAttribute(const std::string& name, int value) {
    return SetAttribute(name, std::to_string(value));
}

XmlAttribute* XmlObject::SetAttribute(const std::string& name, long value) {
    return SetAttribute(name, std::to_string(value));
}

XmlAttribute* XmlObject::SetAttribute(const std::string& name, double value) {
    return SetAttribute(name, StreamText(value));
}

// Replaces the value when the name already exists, so adding twice leaves one attribute.
XmlAttribute* XmlObject::AddAttribute(const std::string& name, const std::string& value) {
    return SetAttribute(name, value);
}

XmlAttribute* XmlObject::AddAttribute(const std::string& name, int value) { return SetAttribute(name, value); }

XmlAttribute* XmlObject::FindAttribute(const std::string& name) {
    for (XmlAttribute& attribute : attributes)
        if (SameName(attribute.name, name))
            return &attribute;
    return nullptr;
}

const XmlAttribute* XmlObject::FindAttribute(const std::string& name) const {
    return const_cast<XmlObject*>(this)->FindAttribute(name);
}

// The default stands in only for a missing attribute; one that is present with an empty value
// returns the empty string.
std::string XmlObject::GetAttributeValue(const std::string& name, const std::string& defaultValue) const {
    const XmlAttribute* attribute = FindAttribute(name);
    return attribute ? attribute->value : defaultValue;
}

// A missing attribute gives -1, which a caller cannot tell from a value that sorts before the
// text.
int XmlObject::CompareAttributeValue(const std::string& name, const std::string& text) const {
    const XmlAttribute* attribute = FindAttribute(name);
    return attribute ? compare_nocase(attribute->value, text) : -1;
}

void XmlObject::DeleteAttribute(const std::string& name) {
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&](const XmlAttribute& a) { return SameName(a.name, name); }),
                     attributes.end());
}

void XmlObject::DeleteAttribute(XmlAttribute* attribute) {
    attributes.erase(attributes.begin() + (attribute - attributes.data()));
}

// Unlike SetAttribute, this stores the value without cutting it at illegal characters.
XmlAttribute* XmlObject::SetXmlAttribute(const std::string& name, const std::string& value) {
    return SetInList(declaration, name, value);
}

std::string XmlObject::GetXmlAttributeValue(const std::string& name, const std::string& defaultValue) const {
    const XmlAttribute* attribute = FindXmlAttribute(name);
    return attribute ? attribute->value : defaultValue;
}

const XmlAttribute* XmlObject::FindXmlAttribute(const std::string& name) const {
    for (const XmlAttribute& attribute : declaration)
        if (SameName(attribute.name, name))
            return &attribute;
    return nullptr;
}

void XmlObject::DeleteXmlAttribute(const std::string& name) {
    declaration.erase(std::remove_if(declaration.begin(), declaration.end(),
                                     [&](const XmlAttribute& a) { return SameName(a.name, name); }),
                      declaration.end());
}

XmlObject* XmlObject::AddProperty(const std::string& name, const std::string& caption, const std::string& value,
                                  int flag) {
    // The property is built as a separate root. AddObject then stores a copy without the default
    // declaration, and the returned pointer names that stored copy.
    XmlObject property;
    property.SetTag(xmldef::property);
    property.AddAttribute(xmldef::name, name);
    property.AddAttribute(xmldef::caption, caption);
    property.AddAttribute(xmldef::value, value);
    property.AddFlagAttrs(flag);
    return AddObject(property);
}

XmlObject* XmlObject::AddProperty(const std::string& name, const std::string& caption, int value, int flag) {
    return AddProperty(name, caption, StreamText(value), flag);
}

XmlObject* XmlObject::AddProperty(const std::string& name, const std::string& caption, unsigned char value, int flag) {
    // Widened so that the value is handled as a number: 65 becomes the text 65, where a standard
    // stream would write an unsigned char as the letter A.
    return AddProperty(name, caption, StreamText(static_cast<unsigned>(value)), flag);
}

XmlObject* XmlObject::AddProperty(const std::string& name, const std::string& caption, unsigned int value, int flag) {
    return AddProperty(name, caption, StreamText(value), flag);
}

XmlObject* XmlObject::AddProperty(const std::string& name, const std::string& caption, unsigned long value, int flag) {
    return AddProperty(name, caption, StreamText(value), flag);
}

XmlObject* XmlObject::AddProperty(const std::string& name, const std::string& caption, float value, int flag) {
    return AddProperty(name, caption, StreamText(value), flag);
}

std::string XmlObject::GetProperty(const std::string& name) const {
    for (const XmlObject& child : children) {
        if (!SameName(child.tag, xmldef::property))
            continue;
        const XmlAttribute* nameAttribute = child.FindAttribute(xmldef::name);
        if (!nameAttribute || !SameName(nameAttribute->GetValue(), name))
            continue;
        // A property with an empty value does not end the search: with "speed" stored first as ""
        // and later as "5", the result is "5". A missing property and one that is empty throughout
        // both give "".
        std::string value = child.GetAttributeValue(xmldef::value, "");
        if (!value.empty())
            return value;
    }
    return "";
}

// Flags other than these three add nothing. A mark set by an earlier call is not removed, so calls
// with different flags add up.
void XmlObject::AddFlagAttrs(int flag) {
    if (flag == xafLogical)
        AddAttribute(xmldef::logical, "1");
    else if (flag == xafTechnical)
        AddAttribute(xmldef::techDetail, "1");
    else if (flag == xafHexData)
        AddAttribute(xmldef::hexData, "1");
}

void XmlObject::ReadAndWrite(ptstream& stream, direction dir, unsigned /*version*/) {
    if (dir == dirRead) {
        // The element takes exactly what the stream holds (a default element
        // starts with a declaration of its own).
        attributes.clear();
        declaration.clear();
        instructions.clear();
        children.clear();
    }
    // The order of the fields is the stream's format, shared by reading and writing; changing it
    // on one side makes the other read the wrong data.
    StreamField(stream, dir, tag);
    StreamField(stream, dir, content);
    if (dir == dirRead) {
        StreamPointer(stream, dir, parent);
    } else {
        // A parent outside the streamed tree is not written: it would be
        // read back as an object nobody owns.
        optstream& out = dynamic_cast<optstream&>(stream);
        out << static_cast<const Persistent*>(parent && out.Contains(parent) ? parent : nullptr);
    }
    StreamField(stream, dir, depth);
    StreamField(stream, dir, attributes);
    StreamField(stream, dir, declaration);
    StreamField(stream, dir, instructions);
    StreamField(stream, dir, children);
    if (dir == dirRead) {
        // Each child settled its own subtree as it was read: this element
        // claims its children, and sets the depths below it again only
        // where the stream's depth of a child is not one more than its own,
        // so that reading a tree costs the same per element at any depth.
        for (XmlObject& child : children) {
            // Whatever parent the stream gave the child is replaced, because the child now lives
            // in this element's own list.
            child.parent = this;
            child.declaration.clear();
            // At depth 2, a child read with depth 3 is left alone, while one read with depth 1 has
            // its subtree numbered again from 3.
            if (child.depth != depth + 1)
                child.SetDepth(depth + 1);
        }
    }
}

// Takes over the source by copy assignment, which makes this element a root. The result is the
// source pointer, not this element; it is null, with nothing changed, when the argument is null or
// of another type.
Persistent* XmlObject::CopyFromPointer(const Persistent* other) {
    const XmlObject* object = dynamic_cast<const XmlObject*>(other);
    if (object && object != this)
        *this = *object;
    return const_cast<XmlObject*>(object);
}
