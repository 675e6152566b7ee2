// The one routine that asks every component and gathers the replies.
#include "ai/ComponentQuery.h"

#include "xml/DebugOutput.h"
#include "xml/FileLock.h"
#include "ai/DiagConfig.h"
#include "ai/TCAgent.h"
#include "xml/xmldef.h"

#include <cstdio>

void AskEveryComponent(XmlObject& collection, const ComponentQuery& query,
                       const std::function<void(std::size_t, const TCAgent&)>& beforeEach) {
    for (std::size_t i = 0; i < TCList.size(); ++i) {
        TCAgent* agent = TCList[i];
        if (beforeEach)
            beforeEach(i, *agent);
        dbgprintf("calling %s->ExecuteXMLCommand(%s)\n", agent->GetFileName().c_str(), query.commandName);
        // The try block sits inside the loop, so a component whose command throws or whose reply
        // does not parse is skipped and the next one is still asked.
        try {
            std::string reply = agent->ExecuteXMLCommand(query.command);
            if (reply.empty()) {
                // Discovery passes "<idResult length=\"0\"/>" here, so a silent component still
                // appears, without devices.
                if (!query.emptyReply)
                    continue;
                reply = query.emptyReply;
            }
            XmlObject answer(reply);
            // Keeps a name the reply brought and falls back to the file name. It must be set
            // before the stamping below, which copies it from the parent to each device.
            answer.SetAttribute(xmldef::name, answer.GetAttributeValue(xmldef::name, agent->GetFileName()));
            collection.AddObject(answer);
        } catch (...) {
            dbgprintf("%s %s\n", agent->GetFileName().c_str(), query.noReplyNote);
        }
    }
    for (XmlObject* device : collection.FindMatchingObjects(std::string(query.replyTag) + "/" + xmldef::device, ""))
        device->SetAttribute(xmldef::component, device->GetParentObject()->GetAttributeValue(xmldef::name, ""));
    if (DebugOutputEnabled()) {
        ReplaceWholeFile(query.debugFile, collection.GetXmlString() + "\n");
    }
}
