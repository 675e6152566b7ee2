// Support of the services' tests. A scratch instance for the file tests: a working set whose base
// directory is a scratch directory, with an instance name, a port, a
// configuration id and the identity of its system.
#pragma once

#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/IsapiReference.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "testsupport/webserver/TextFile.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Fills a working set by hand, without starting a server, so that the reading and writing of the
// files can be driven one call at a time. Instances built on the same base directory meet in the
// same configuration file.
class ServicesInstance {
public:
    ServicesInstance(const ScratchDir& base, const char* name, unsigned port, uint32_t id) {
        WorkingSet* ws = set.ws;
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", base.path.c_str());
        std::snprintf(ws->StartupInfo->ExtensionBase, sizeof ws->StartupInfo->ExtensionBase, "%s/html",
                      base.path.c_str());
        std::snprintf(ws->StartupInfo->WEXOName, sizeof ws->StartupInfo->WEXOName, "%s", name);
        // These texts are the same for each instance, so several on one base carry one system
        // identity and differ by name, port and configuration id.
        std::strcpy(ws->SystemName, "testsystem");
        std::strcpy(ws->DeviceId, "testdevice");
        std::strcpy(ws->HostName, "testhost");
        ws->HostNetIp = 0x0100007F;  // 127.0.0.1
        ws->Port = port;
        ws->ConfigurationId = id;
        // Derived from the configuration id, so that instances with different ids also get
        // different server ids: id 3 gives 0x5EED0003.
        ws->ServerId = 0x5EED0000 + id;
        ws->LastUser = 7;
        ws->MajorVersion = 5;
        ws->MinorVersion = 94;
        ws->Revision = 0;
        ws->ReleaseFinal = 1;
        ws->OrphanCountdown = -1;
    }
    WorkingSet* operator->() { return set.ws; }
    WorkingSet* get() { return set.ws; }

    // A read followed by a write, as every writer of the file does.
    void Cycle() {
        TzkWexoReadConfiguration(set.ws);
        TzkWexoWriteConfiguration(set.ws);
    }
    // An empty extension file, as a starting instance makes it.
    void MakeExtensionFile() { std::ofstream(ExtensionFilePath(set.ws, set.ws->ConfigurationId)); }
    // Only asks whether the path exists, so the empty file of MakeExtensionFile counts as well.
    bool HasExtensionFile() {
        struct stat information;
        return stat(ExtensionFilePath(set.ws, set.ws->ConfigurationId).c_str(), &information) == 0;
    }

    ScratchWorkingSet set;
};

// Copies the bytes in the machine's own order, and through memcpy because the offset need not be
// aligned. A word that does not fit wholly gives 0: in 492 bytes, 488 is the last offset that can
// be read. A caller that must tell a stored zero from a missing word has to check the size itself.
inline uint32_t WordAt(const std::string& data, size_t offset) {
    uint32_t value = 0;
    if (offset + 4 <= data.size())
        std::memcpy(&value, data.data() + offset, 4);
    return value;
}

inline std::string TextAt(const std::string& data, size_t offset, size_t width) {
    // substr throws when the offset lies beyond the end, so a short file gives an empty text and a
    // failed comparison instead.
    if (offset >= data.size())
        return std::string();
    std::string field = data.substr(offset, width);
    // Cuts at the first zero byte; a field filled to its full width has none and comes back whole.
    // "2301" with four zero bytes behind it, read with width 8, gives "2301".
    return field.substr(0, field.find('\0'));
}

inline void WriteBinaryFile(const std::string& path, const std::string& data) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be read right after. Binary mode keeps zero and newline bytes as they are.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// An extension's registration record with its lists, built in the test.
class ExtensionRecord {
public:
    using Texts = std::vector<std::pair<std::string, std::string>>;  // language, content

    explicit ExtensionRecord(const char* name, const char* urlBase = "/srv/pages") {
        image_.Size = sizeof image_;
        std::snprintf(image_.Name, sizeof image_.Name, "%s", name);
        std::snprintf(image_.UrlBase, sizeof image_.UrlBase, "%s", urlBase);
    }
    ExtensionRecord& Describe(const Texts& texts) {
        // Replaces an earlier description, whereas Property and Status add to their lists.
        descriptions_ = Messages(texts);
        return *this;
    }
    ExtensionRecord& Property(const std::string& name, const Texts& texts, uint32_t read, uint32_t write) {
        // The description stays null with count 0 until get() links it. The texts go to
        // propertyTexts_ in the same call, so both lists keep the same index for the same
        // property.
        properties_.push_back({sizeof(WEXOIsapiProperty), Text(name), 0, nullptr, read, write});
        propertyTexts_.push_back(Messages(texts));
        return *this;
    }
    ExtensionRecord& Status(const std::string& name, const Texts& texts, uint32_t condition, uint32_t status) {
        statuses_.push_back({sizeof(WEXOIsapiStatus), Text(name), 0, nullptr, condition, status});
        statusTexts_.push_back(Messages(texts));
        return *this;
    }
    WEXOIsapiExtension& image() { return image_; }
    // The record with its list pointers and counts, each list ended.
    WEXOIsapiExtension* get() {
        // Linking waits until here because adding items can move the vectors and leave earlier
        // pointers stale. Add all items before the first call: it closes the lists, and a later
        // item would land behind the end mark. The pointers lead into this object, so it must
        // outlive their use.
        Link(descriptions_, image_.DescriptionCount, image_.Description);
        LinkItems(properties_, propertyTexts_, image_.PropertiesCount, image_.Properties);
        LinkItems(statuses_, statusTexts_, image_.StatusCount, image_.Status);
        return &image_;
    }

private:
    char* Text(const std::string& text) {
        // A deque leaves its elements in place when it grows at the end, so the pointers given out
        // earlier stay good. In a vector, short strings would move along with their characters.
        texts_.push_back(text);
        return &texts_.back()[0];
    }
    std::vector<WEXOMessage> Messages(const Texts& texts) {
        std::vector<WEXOMessage> list;
        for (const auto& t : texts)
            list.push_back({sizeof(WEXOMessage), Text(t.first), Text(t.second)});
        // A list with texts ends with a zeroed message, and an empty one stays empty: two texts
        // give three messages, none give none.
        if (!list.empty())
            list.push_back({});
        return list;
    }
    static void Link(std::vector<WEXOMessage>& list, uint32_t& count, WEXOMessage*& pointer) {
        // The count includes the end mark, so two texts are counted as 3. An empty list gives 0
        // and null.
        count = static_cast<uint32_t>(list.size());
        pointer = list.empty() ? nullptr : list.data();
    }
    template <typename Item>
    static void LinkItems(std::vector<Item>& items, std::deque<std::vector<WEXOMessage>>& texts, uint32_t& count,
                          Item*& pointer) {
        if (items.empty()) {
            count = 0;
            pointer = nullptr;
            return;
        }
        // Only adds the end mark when the last item is a real one, which lets get() be called
        // repeatedly without the list growing.
        if (items.back().Size != 0)
            items.push_back({});
        // The end mark needs a text list of its own, or texts[n] below would run past the end; its
        // empty list links as null and 0.
        if (texts.size() < items.size())
            texts.emplace_back();
        for (size_t n = 0; n < items.size(); ++n)
            Link(texts[n], items[n].DescriptionCount, items[n].Description);
        // One property is therefore counted as 2, the item and its end mark.
        count = static_cast<uint32_t>(items.size());
        pointer = items.data();
    }

    WEXOIsapiExtension image_ = {};
    std::deque<std::string> texts_;
    std::vector<WEXOMessage> descriptions_;
    std::vector<WEXOIsapiProperty> properties_;
    std::deque<std::vector<WEXOMessage>> propertyTexts_;
    std::vector<WEXOIsapiStatus> statuses_;
    std::deque<std::vector<WEXOMessage>> statusTexts_;
};

// End marks are written out too, so a copy that lost one compares as different: the single text
// GER, Seiten gives "[1:GER=Seiten;0:-=-;]". Of the size only zero or not is shown, and a null
// list gives "[]" whatever its count.
inline std::string MessagesText(const WEXOMessage* list, uint32_t count) {
    std::string text = "[";
    for (uint32_t n = 0; list && n < count; ++n)
        text += std::to_string(list[n].Size != 0) + ":" + (list[n].Language ? list[n].Language : "-") + "=" +
                (list[n].Content ? list[n].Content : "-") + ";";
    return text + "]";
}

// The lists of an entry as one text, to compare copies.
inline std::string ListsText(const WEXOIsapiExtension* e) {
    std::string text = "D" + MessagesText(e->Description, e->DescriptionCount);
    for (uint32_t n = 0; e->Properties && n < e->PropertiesCount; ++n) {
        const WEXOIsapiProperty& p = e->Properties[n];
        // The property Run with access 2 and 4 starts " P1:Run 2/4[", and the end mark after it
        // reads " P0:- 0/0[]".
        text += " P" + std::to_string(p.Size != 0) + ":" + (p.Name ? p.Name : "-") + " " +
                std::to_string(p.ReadAccess) + "/" + std::to_string(p.WriteAccess) +
                MessagesText(p.Description, p.DescriptionCount);
    }
    for (uint32_t n = 0; e->Status && n < e->StatusCount; ++n) {
        const WEXOIsapiStatus& s = e->Status[n];
        text += " S" + std::to_string(s.Size != 0) + ":" + (s.Name ? s.Name : "-") + " " + std::to_string(s.Condition) +
                "/" + std::to_string(s.Status) + MessagesText(s.Description, s.DescriptionCount);
    }
    return text;
}

// The entries of the registry as "name port" texts, in order.
inline std::vector<std::string> RegistryEntries(WorkingSet* ws) {
    // Takes no lock, unlike ListsOf, so the registry must not change during the walk.
    std::vector<std::string> entries;
    for (const WEXOIsapiReference* r = ws->Extensions; r; r = r->Next)
        entries.push_back(std::string(r->Name) + " " + r->HostInetPort);
    return entries;
}

// An extension entry of the registry, appended, for the agent configuration.
inline WEXOIsapiReference* AddTestExtension(WorkingSet* ws, ScratchWorkingSet& set, const char* name,
                                            const std::string& dir) {
    // The entry comes from the scratch set, so it must not be used after the set is gone.
    WEXOIsapiReference* r = set.Array<WEXOIsapiReference>(1);
    CopyCut(r->Name, name, sizeof r->Name);
    CopyCut(r->UrlBase, dir.c_str(), sizeof r->UrlBase);
    CopyCut(r->HostInetPort, "2301", sizeof r->HostInetPort);
    // Walks over the links rather than the entries, so an empty registry needs no case of its own:
    // the first link is then the head itself.
    WEXOIsapiReference** link = &ws->Extensions;
    while (*link)
        link = &(*link)->Next;
    *link = r;
    return r;
}
