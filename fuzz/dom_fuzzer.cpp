// Feeds arbitrary bytes to the DOM loader that reads CIM-XML requests, on a
// thread with a stack as small as a request thread's: the file is loaded,
// searched as the CIM-XML handler searches it, its links and depth are
// checked, and it is freed.
#include "webserver/services/dom/DomTree.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string path;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Every element's children point back to it and are linked both ways; no
// element lies deeper than the limit.
void CheckTree(DomNode* document) {
    int depth = 0;
    for (DomNode* node = document; node;) {
        DomNode* previous = nullptr;
        for (DomNode* child = node->FirstChild; child; child = child->NextSibling) {
            Check(child->Parent == node && child->PreviousSibling == previous);
            previous = child;
        }
        Check(node->LastChild == previous);
        if (node->Type == DomElementNode)
            Check(depth <= DomDepthMost);
        if (node->FirstChild) {
            node = node->FirstChild;
            ++depth;
            continue;
        }
        while (node && node != document && !node->NextSibling) {
            node = node->Parent;
            --depth;
        }
        node = node && node != document ? node->NextSibling : nullptr;
    }
}

void* LoadAndSearch(void*) {
    DomNode* document = DomCreateDocument();
    DomLoad(document, path.c_str());
    CheckTree(document);
    for (const char* name : {"METHODCALL", "IMETHODCALL", "INSTANCE", "PROPERTY"}) {
        DomNodeList* list = DomGetElementsByTagName(document, name);
        for (DomNodeEntry* e = list ? list->First : nullptr; e; e = e->Next) {
            char* attribute = DomGetAttribute(e->Node, "NAME");
            std::free(attribute);
            if (const char* value = GetPropertyValue(e->Node))
                Check(std::strlen(value) <= 64u << 20);
            DomNodeList* under = DomGetElementsUnder(e->Node, "PROPERTY");
            DomFreeNodeList(under);
        }
        DomFreeNodeList(list);
    }
    DomFreeNode(document, document);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/dom-fuzz-XXXXXX";
    path = std::string(mkdtemp(pattern)) + "/cim.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, LoadAndSearch, nullptr) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return 0;
}
