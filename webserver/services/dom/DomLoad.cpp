// Loading an XML file into a DOM document with expat: the whole file read
// straight into the parser's buffer and parsed at once, and the handlers
// that build the tree under the stack of open elements. Adjacent character
// data becomes one text node.
#include "webserver/services/dom/DomTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
// The system's expat is built with DTD support; this makes its header
// declare the entity-expansion limits.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>
#include <string>

namespace {

// The least read; a file is read whole where its size is known, since the
// parser scans an unfinished start tag again from its beginning each time
// more of it arrives (a tag of many attributes read in blocks costs the
// square of its length).
constexpr size_t ReadSize = 8192;
// The most one read asks of the parser's buffer, which an int counts.
constexpr size_t ReadMost = 0x40000000;
constexpr int StackMost = 0x7FFFFFFF;

DomNode* Top(void* s) {
    if (!s) {
        DOM_Exception = DomNullPointerErr;
        return nullptr;
    }
    DomNode* top = static_cast<DomNode*>(stack_top(static_cast<stack*>(s)));
    if (!top)
        DOM_Exception = DomSystemErr;
    return top;
}

void AppendOrFree(DomNode* parent, DomNode* node) {
    if (!node)
        return;
    DomAppendChild(parent, node);
    if (DOM_Exception) {
        if (node->Parent)
            DomRemoveChild(parent, node);
        DomFreeNode(parent->OwnerDocument, node);
    }
}

}  // namespace

void start_fn(void* s, const char* name, const char** attributes) {
    if (!s || !name) {
        DOM_Exception = DomNullPointerErr;
        return;
    }
    DomNode* top = Top(s);
    if (!top)
        return;
    // The document is at the bottom of the stack, so its size is the
    // depth the new element would have. Too deep: the load fails, and the
    // top goes on the stack once more to keep it matched with the ends.
    if (static_cast<stack*>(s)->sp > DomDepthMost) {
        DOM_Exception = DomXmlParseErr;
        stack_push(static_cast<stack*>(s), top);
        return;
    }
    DomNode* element = DomCreateElement(top->OwnerDocument, name);
    if (!element)
        return;
    // The parser has refused an element that repeats an attribute.
    for (const char** pair = attributes; pair && pair[0] && pair[1] && !DOM_Exception; pair += 2)
        DomAppendAttribute(element, pair[0], pair[1]);
    AppendOrFree(top, element);
    if (DOM_Exception)
        return;
    if (!stack_push(static_cast<stack*>(s), element))
        DOM_Exception = DomSystemErr;
}

void end_fn(void* s, const char*) { stack_pop(static_cast<stack*>(s)); }

void chardata_fn(void* s, const char* text, int length) {
    if (!s || !text || length <= 0) {
        DOM_Exception = DomNullPointerErr;
        return;
    }
    DomNode* top = Top(s);
    if (!top)
        return;
    // Text that the parser hands over in pieces (across reads, around
    // entity references) goes on the text node before it.
    // The value grows by doubling, so many small pieces cost no more
    // than one copy of the whole.
    DomNode* last = top->LastChild;
    if (last && last->Type == DomTextNode) {
        size_t grown = last->Length + static_cast<size_t>(length);
        size_t held = last->Capacity ? last->Capacity : last->Length + 1;
        if (grown + 1 > held) {
            size_t capacity = held * 2 > grown + 1 ? held * 2 : grown + 1;
            char* value = static_cast<char*>(std::realloc(last->Value, capacity));
            if (!value) {
                DOM_Exception = DomNoMemoryErr;
                return;
            }
            last->Value = value;
            last->Capacity = capacity;
        }
        std::memcpy(last->Value + last->Length, text, static_cast<size_t>(length));
        last->Value[grown] = '\0';
        last->Length = grown;
        return;
    }
    std::string copy(text, static_cast<size_t>(length));
    AppendOrFree(top, DomCreateTextNode(top->OwnerDocument, copy.c_str()));
}

void comment_fn(void* s, const char* text) {
    if (DomNode* top = Top(s))
        AppendOrFree(top, DomCreateComment(top->OwnerDocument, text));
}

void processing_fn(void* s, const char* target, const char* data) {
    if (DomNode* top = Top(s))
        AppendOrFree(top, DomCreateProcessingInstruction(top->OwnerDocument, target, data));
}

bool DomLoad(DomNode* document, const char* path) {
    if (!document || !path) {
        DOM_Exception = DomNullPointerErr;
        return false;
    }
    FILE* file = std::fopen(path, "rbe");
    if (!file) {
        DOM_Exception = DomSystemErr;
        return false;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        std::fclose(file);
        DOM_Exception = DomXmlParseErr;
        return false;
    }
    stack* open = stack_new(StackMost);
    if (!open || !stack_push(open, document)) {
        stack_free(open, nullptr);
        XML_ParserFree(parser);
        std::fclose(file);
        DOM_Exception = DomSystemErr;
        return false;
    }
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, DomExpansionFrom);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, DomExpansionFactor);
    XML_SetElementHandler(parser, start_fn, end_fn);
    XML_SetCharacterDataHandler(parser, chardata_fn);
    XML_SetCommentHandler(parser, comment_fn);
    XML_SetProcessingInstructionHandler(parser, processing_fn);
    XML_SetUserData(parser, open);
    // One more byte than the file holds, so that the read that takes it all
    // sees its end too.
    size_t want = ReadSize;
    struct stat info = {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        want = std::min(ReadMost, std::max(ReadSize, static_cast<size_t>(info.st_size) + 1));
    bool loaded = false;
    for (;;) {
        void* buffer = XML_GetBuffer(parser, static_cast<int>(want));
        if (!buffer) {
            DOM_Exception = DomNoMemoryErr;
            break;
        }
        size_t n = std::fread(buffer, 1, want, file);
        if (n == 0 && std::ferror(file)) {
            DOM_Exception = DomSystemErr;
            break;
        }
        bool end = n < want && std::feof(file);
        if (XML_ParseBuffer(parser, static_cast<int>(n), end) == XML_STATUS_OK && DOM_Exception == 0) {
            if (end) {
                loaded = true;
                break;
            }
            continue;
        }
        if (DOM_Exception == 0)
            DOM_Exception = DomXmlParseErr;
        break;
    }
    stack_free(open, nullptr);
    XML_ParserFree(parser);
    std::fclose(file);
    return loaded;
}
