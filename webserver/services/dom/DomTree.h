// A small document object model over plain records: documents, elements,
// attributes, text, comments and processing instructions; node lists and
// attribute maps; loading an XML file with expat. Failures set the
// thread's DOM_Exception code.
#pragma once

#include <cstddef>
#include <cstdint>

// Codes of DOM_Exception.
enum : uint16_t {
    DomHierarchyRequestErr = 3,
    DomWrongDocumentErr = 4,
    DomNoMemoryErr = 11,
    DomNullPointerErr = 12,
    DomSystemErr = 13,
    DomXmlParseErr = 14,
};

// Node types.
enum : uint16_t {
    DomElementNode = 1,
    DomAttributeNode = 2,
    DomTextNode = 3,
    DomProcessingInstructionNode = 7,
    DomCommentNode = 8,
    DomDocumentNode = 9,
};

// The last failure of this thread's DOM operations; only creating a
// document sets it back to 0.
extern thread_local uint16_t DOM_Exception;

struct DomNode;

struct DomNodeEntry {
    DomNodeEntry* Previous;
    DomNodeEntry* Next;
    DomNode* Node;
};

struct DomNodeList {
    unsigned Length;
    DomNodeEntry* First;
    DomNodeEntry* Last;
};

struct DomNode {
    char* Name;
    char* Value;
    uint16_t Type;
    DomNode* Parent;
    DomNodeList* ChildNodes;
    DomNode* FirstChild;
    DomNode* LastChild;
    DomNode* PreviousSibling;
    DomNode* NextSibling;
    DomNodeList* Attributes;
    DomNode* OwnerDocument;
    DomNode* DocumentElement;
    size_t Length;
    // Bytes held for Value while the loader adds text to it; 0: Length + 1.
    size_t Capacity;
};

DomNode* DomCreateDocument();
DomNode* DomCreateElement(DomNode* document, const char* name);
DomNode* DomCreateTextNode(DomNode* document, const char* text);
DomNode* DomCreateComment(DomNode* document, const char* text);
DomNode* DomCreateProcessingInstruction(DomNode* document, const char* target, const char* data);
DomNode* DomCreateAttribute(DomNode* document, const char* name);
void DomSetAttribute(DomNode* element, const char* name, const char* value);
// A new attribute at the end of the element's, without looking for one of
// that name: for a name known to be new (an XML parser refuses an element
// that repeats an attribute), so that an element's attributes load in
// linear time.
void DomAppendAttribute(DomNode* element, const char* name, const char* value);
// A copy the caller frees with free(); "" without such an attribute.
char* DomGetAttribute(DomNode* element, const char* name);
DomNode* DomAppendChild(DomNode* parent, DomNode* child);
DomNode* DomRemoveChild(DomNode* parent, DomNode* child);
// Every node of the document element's subtree with the name, document
// element first, then depth first; free with DomFreeNodeList.
DomNodeList* DomGetElementsByTagName(DomNode* document, const char* name);
// The same over the subtree of any node, the node first.
DomNodeList* DomGetElementsUnder(DomNode* node, const char* name);
DomNode* DomItem(const DomNodeList* list, unsigned index);
// The list and its entries, not the nodes.
void DomFreeNodeList(DomNodeList* list);
// The node with its children, attributes and texts.
void DomFreeNode(DomNode* document, DomNode* node);
// The text of the element's first "VALUE" child; the node's own text.
const char* GetPropertyValue(DomNode* element);
// Elements nested deeper than this fail a load with DomXmlParseErr.
constexpr int DomDepthMost = 256;
// Builds the document's tree from the file; false on a failure, with the
// tree as far as it was built. Entity references may expand the text to
// at most DomExpansionFactor times the file once it passes
// DomExpansionFrom bytes; more fails with DomXmlParseErr.
constexpr unsigned long long DomExpansionFrom = 1ull << 20;
constexpr float DomExpansionFactor = 2.0f;
bool DomLoad(DomNode* document, const char* path);

// The pointer stack of the loader.
struct stack {
    int max;
    int size;
    int sp;
    void** data;
};

stack* stack_new(int maximum);
int stack_push(stack* s, void* pointer);
void* stack_pop(stack* s);
void* stack_top(stack* s);
void stack_free(stack* s, void (*release)(void*));

// expat's handlers; the user data is the loader's stack.
void start_fn(void* s, const char* name, const char** attributes);
void end_fn(void* s, const char* name);
void chardata_fn(void* s, const char* text, int length);
void comment_fn(void* s, const char* text);
void processing_fn(void* s, const char* target, const char* data);
