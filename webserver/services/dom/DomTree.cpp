// The DOM's nodes and node lists: creating, linking, unlinking, searching
// and freeing them, attribute maps, and a property's value.
#include "webserver/services/dom/DomTree.h"

#include <cstdlib>
#include <cstring>

// Builds and takes apart trees whose nodes are linked twice: by sibling pointers and by each
// parent's ChildNodes list, which DomAppendChild and DomRemoveChild keep in step. Attributes hang
// in a separate list of their element and have no parent. The create functions return a detached
// node or null with DOM_Exception set; once appended, a node is freed along with its ancestor. The
// exception code is sticky, so a successful call does not clear an earlier failure.
thread_local uint16_t DOM_Exception = 0;

namespace {

// These three strings are shared by all nodes of their type and are recognised by address, so
// nodes must point at these very constants and not at equal text.
const char* const documentName = "#document";
const char* const textName = "#text";
const char* const commentName = "#comment";

// Compares pointers on purpose: a processing instruction whose target happens to read "#text"
// holds its own copy, which still has to be freed.
bool FixedName(const char* name) { return name == documentName || name == textName || name == commentName; }

template <typename T>
T* Fail(uint16_t code) {
    DOM_Exception = code;
    return nullptr;
}

// Null text becomes an empty string, so a null result can only mean that memory ran out.
char* Copy(const char* text) {
    char* copy = strdup(text ? text : "");
    if (!copy)
        DOM_Exception = DomNoMemoryErr;
    return copy;
}

DomNodeList* NewList() {
    DomNodeList* list = static_cast<DomNodeList*>(std::calloc(1, sizeof(DomNodeList)));
    if (!list)
        DOM_Exception = DomNoMemoryErr;
    return list;
}

bool Append(DomNodeList* list, DomNode* node) {
    DomNodeEntry* entry = static_cast<DomNodeEntry*>(std::calloc(1, sizeof(DomNodeEntry)));
    if (!entry) {
        DOM_Exception = DomNoMemoryErr;
        return false;
    }
    entry->Node = node;
    entry->Previous = list->Last;
    if (list->Last)
        list->Last->Next = entry;
    else
        list->First = entry;
    list->Last = entry;
    ++list->Length;
    return true;
}

// Accepts a null list, as text and comment nodes have no ChildNodes. The search is linear, so
// removing a child costs time in proportion to its siblings.
DomNodeEntry* Find(DomNodeList* list, const DomNode* node) {
    for (DomNodeEntry* e = list ? list->First : nullptr; e; e = e->Next)
        if (e->Node == node)
            return e;
    return nullptr;
}

void Unlink(DomNodeList* list, DomNodeEntry* entry) {
    (entry->Previous ? entry->Previous->Next : list->First) = entry->Next;
    (entry->Next ? entry->Next->Previous : list->Last) = entry->Previous;
    --list->Length;
    std::free(entry);
}

// A node of the type, for the document (none: the node is a document).
DomNode* NewNode(DomNode* document, uint16_t type, const char* fixedName, const char* name, bool children) {
    if (!document && type != DomDocumentNode)
        return Fail<DomNode>(DomNullPointerErr);
    DomNode* node = static_cast<DomNode*>(std::calloc(1, sizeof(DomNode)));
    if (!node)
        return Fail<DomNode>(DomNoMemoryErr);
    node->Type = type;
    // A document owns itself, which lets the same-document checks compare OwnerDocument without a
    // special case for document nodes.
    node->OwnerDocument = document ? document : node;
    node->Name = fixedName ? const_cast<char*>(fixedName) : Copy(name);
    // The calloc left every other field null, so DomFreeNode can take a half-built node here.
    if (!node->Name || (children && !(node->ChildNodes = NewList()))) {
        DomFreeNode(document, node);
        return nullptr;
    }
    return node;
}

// Takes over the node: it comes back complete or is freed. A null node passes straight through,
// keeping the code that NewNode set.
DomNode* WithValue(DomNode* document, DomNode* node, const char* value) {
    if (!node)
        return nullptr;
    if (!(node->Value = Copy(value))) {
        DomFreeNode(document, node);
        return nullptr;
    }
    node->Length = std::strlen(node->Value);
    return node;
}

DomNode* FindAttribute(DomNode* element, const char* name) {
    for (DomNodeEntry* e = element->Attributes->First; e; e = e->Next)
        if (std::strcmp(e->Node->Name, name) == 0)
            return e->Node;
    return nullptr;
}

// The node after this one in document order within the subtree of top;
// none after the last. Walks the links, so no depth costs stack.
DomNode* NextInSubtree(DomNode* node, const DomNode* top) {
    if (node->FirstChild)
        return node->FirstChild;
    // Climbs until an ancestor has a next sibling. Reaching top ends the walk before its own
    // siblings are looked at, so the search never leaves the subtree.
    for (; node && node != top; node = node->Parent)
        if (node->NextSibling)
            return node->NextSibling;
    return nullptr;
}

void Collect(DomNode* top, const char* name, DomNodeList* list) {
    for (DomNode* node = top; node && DOM_Exception != DomNoMemoryErr; node = NextInSubtree(node, top))
        if (node->Type == DomElementNode && std::strcmp(node->Name, name) == 0 && !Append(list, node))
            return;
}

// The node's own texts and lists, not its children.
void FreeOne(DomNode* document, DomNode* node) {
    DomFreeNodeList(node->ChildNodes);
    if (node->Attributes) {
        // Attributes are freed through DomFreeNode, but this nesting stays shallow because
        // attributes sit in a list and not among the children.
        for (DomNodeEntry* e = node->Attributes->First; e; e = e->Next)
            DomFreeNode(document, e->Node);
        DomFreeNodeList(node->Attributes);
    }
    if (!FixedName(node->Name))
        std::free(node->Name);
    std::free(node->Value);
    std::free(node);
}

}  // namespace

DomNode* DomCreateDocument() {
    DOM_Exception = 0;
    return NewNode(nullptr, DomDocumentNode, documentName, nullptr, true);
}

DomNode* DomCreateElement(DomNode* document, const char* name) {
    if (!name)
        return Fail<DomNode>(DomNullPointerErr);
    DomNode* element = NewNode(document, DomElementNode, nullptr, name, true);
    if (element && !(element->Attributes = NewList())) {
        DomFreeNode(document, element);
        return nullptr;
    }
    return element;
}

DomNode* DomCreateTextNode(DomNode* document, const char* text) {
    return WithValue(document, NewNode(document, DomTextNode, textName, nullptr, false), text);
}

DomNode* DomCreateComment(DomNode* document, const char* text) {
    return WithValue(document, NewNode(document, DomCommentNode, commentName, nullptr, false), text);
}

DomNode* DomCreateProcessingInstruction(DomNode* document, const char* target, const char* data) {
    if (!target)
        return Fail<DomNode>(DomNullPointerErr);
    return WithValue(document, NewNode(document, DomProcessingInstructionNode, nullptr, target, false), data);
}

DomNode* DomCreateAttribute(DomNode* document, const char* name) {
    if (!name)
        return Fail<DomNode>(DomNullPointerErr);
    return WithValue(document, NewNode(document, DomAttributeNode, nullptr, name, true), "");
}

void DomSetAttribute(DomNode* element, const char* name, const char* value) {
    if (!element || !name || !value || !element->Attributes)
        return;
    if (DomNode* attribute = FindAttribute(element, name)) {
        // The copy is made before the old value is freed, so running out of memory leaves the
        // attribute unchanged, and value may even point into the old text.
        char* copy = Copy(value);
        if (!copy)
            return;
        std::free(attribute->Value);
        attribute->Value = copy;
        attribute->Length = std::strlen(copy);
        return;
    }
    DomAppendAttribute(element, name, value);
}

void DomAppendAttribute(DomNode* element, const char* name, const char* value) {
    if (!element || !name || !value || !element->Attributes)
        return;
    DomNode* attribute = DomCreateAttribute(element->OwnerDocument, name);
    if (!attribute)
        return;
    char* copy = Copy(value);
    // The attribute joins the list last, once its value exists, so a failure leaves the element as
    // it was and both pieces can be freed here.
    if (!copy || !Append(element->Attributes, attribute)) {
        std::free(copy);
        DomFreeNode(element->OwnerDocument, attribute);
        return;
    }
    std::free(attribute->Value);
    attribute->Value = copy;
    attribute->Length = std::strlen(copy);
    attribute->Parent = nullptr;
}

// Null means a null argument, a node without an attribute list or no memory; a missing attribute
// gives an empty string instead.
char* DomGetAttribute(DomNode* element, const char* name) {
    if (!element || !name || !element->Attributes)
        return nullptr;
    DomNode* attribute = FindAttribute(element, name);
    return Copy(attribute && attribute->Value ? attribute->Value : "");
}

DomNode* DomAppendChild(DomNode* parent, DomNode* child) {
    if (!parent || !child)
        return Fail<DomNode>(DomNullPointerErr);
    if (child->OwnerDocument != parent->OwnerDocument)
        return Fail<DomNode>(DomWrongDocumentErr);
    if (parent->Type == DomTextNode || parent->Type == DomCommentNode || parent->Type == DomProcessingInstructionNode ||
        !parent->ChildNodes)
        return Fail<DomNode>(DomHierarchyRequestErr);
    // Walks from the parent to the root, refusing a child that is the parent itself or one of its
    // ancestors. Such a link would make a cycle, and the tree walks would not end.
    for (DomNode* up = parent; up; up = up->Parent)
        if (up == child)
            return Fail<DomNode>(DomHierarchyRequestErr);
    // A document takes one element only. Appending the present document element again is allowed
    // and moves it behind the document's other children.
    if (parent->Type == DomDocumentNode && parent->DocumentElement && child->Type == DomElementNode &&
        parent->DocumentElement != child)
        return Fail<DomNode>(DomHierarchyRequestErr);
    // A child that is already linked is moved, not shared, since its sibling pointers can serve
    // just one parent.
    if (child->Parent)
        DomRemoveChild(child->Parent, child);
    if (!Append(parent->ChildNodes, child))
        return nullptr;
    child->PreviousSibling = parent->LastChild;
    child->NextSibling = nullptr;
    if (parent->LastChild)
        parent->LastChild->NextSibling = child;
    else
        parent->FirstChild = child;
    parent->LastChild = child;
    child->Parent = parent;
    if (parent->Type == DomDocumentNode && child->Type == DomElementNode)
        parent->DocumentElement = child;
    return child;
}

// The child comes back detached but not freed, and the caller then owns it. A node that is not
// among the parent's children gives null without setting DOM_Exception.
DomNode* DomRemoveChild(DomNode* parent, DomNode* child) {
    if (!parent || !child)
        return Fail<DomNode>(DomNullPointerErr);
    if (child->OwnerDocument != parent->OwnerDocument)
        return Fail<DomNode>(DomWrongDocumentErr);
    DomNodeEntry* entry = Find(parent->ChildNodes, child);
    if (!entry)
        return nullptr;
    Unlink(parent->ChildNodes, entry);
    (child->PreviousSibling ? child->PreviousSibling->NextSibling : parent->FirstChild) = child->NextSibling;
    (child->NextSibling ? child->NextSibling->PreviousSibling : parent->LastChild) = child->PreviousSibling;
    child->Parent = child->PreviousSibling = child->NextSibling = nullptr;
    if (parent->DocumentElement == child)
        parent->DocumentElement = nullptr;
    return child;
}

DomNodeList* DomGetElementsByTagName(DomNode* document, const char* name) {
    if (!document || !name)
        return Fail<DomNodeList>(DomNullPointerErr);
    if (!document->DocumentElement)
        return nullptr;
    return DomGetElementsUnder(document->DocumentElement, name);
}

DomNodeList* DomGetElementsUnder(DomNode* node, const char* name) {
    if (!node || !name)
        return Fail<DomNodeList>(DomNullPointerErr);
    DomNodeList* list = NewList();
    if (list)
        Collect(node, name, list);
    return list;
}

// Counts along the links from the first entry, so looping over a long list by index costs the
// square of its length; following Next does not.
DomNode* DomItem(const DomNodeList* list, unsigned index) {
    if (!list || index >= list->Length)
        return nullptr;
    DomNodeEntry* e = list->First;
    while (index--)
        e = e->Next;
    return e->Node;
}

void DomFreeNodeList(DomNodeList* list) {
    if (!list)
        return;
    for (DomNodeEntry* e = list->First; e;) {
        DomNodeEntry* next = e->Next;
        std::free(e);
        e = next;
    }
    std::free(list);
}

// The parent's links to the node are not touched, so a node still in a tree must go through
// DomRemoveChild first, as AppendOrFree does.
void DomFreeNode(DomNode* document, DomNode* node) {
    if (!node)
        return;
    // Down to a leaf, free it, and go on with its next sibling or back to
    // its parent: a deep tree costs no stack. Only the node's own
    // sibling link stays untouched.
    for (DomNode* at = node; at;) {
        if (at->FirstChild) {
            at = at->FirstChild;
            continue;
        }
        DomNode* next = at == node ? nullptr : at->NextSibling ? at->NextSibling : at->Parent;
        // Clearing FirstChild makes the parent look like a leaf when the walk returns to it. For a
        // node with children A and B: A is freed, then B, which clears the link, then the node
        // itself.
        if (at != node && !at->NextSibling)
            at->Parent->FirstChild = nullptr;
        FreeOne(document, at);
        at = next;
    }
}

// The result points into the tree and lives only as long as that text node; callers must not free
// it. The first VALUE child decides, so an empty one gives null even if a later one has text.
const char* GetPropertyValue(DomNode* element) {
    if (!element)
        return nullptr;
    for (DomNode* child = element->FirstChild; child; child = child->NextSibling)
        if (child->Type == DomElementNode && std::strcmp(child->Name, "VALUE") == 0)
            return child->FirstChild ? child->FirstChild->Value : nullptr;
    return nullptr;
}
