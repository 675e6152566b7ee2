// One command put to every loaded component, the replies gathered in one
// document: what discovery does with "<ID/>" and the catalog with
// "<Catalog/>".
#pragma once

#include "xml/XmlObject.h"

#include <cstddef>
#include <functional>
#include <string>

class TCAgent;

struct ComponentQuery {
    std::string command;      // sent to each component, in load order
    const char* commandName;  // names the command in the debug line before each component is asked
    const char* replyTag;     // the replies' root tag; their device children are stamped
    const char* emptyReply;   // stands for an empty reply; null: the component is left out
    const char* debugFile;    // the whole document goes there when debug output is on
    const char* noReplyNote;  // debug note after the component's file name when its reply does not parse
};

// Adds each component's reply to `collection`, named after the component's
// file unless it names itself, and stamps every device of a reply with that
// name as its component (test requests name a device's component by it). A
// reply that does not parse leaves the component out. `beforeEach`, when
// given, is called with the component's index and agent before it is asked.
void AskEveryComponent(XmlObject& collection, const ComponentQuery& query,
                       const std::function<void(std::size_t, const TCAgent&)>& beforeEach = {});
