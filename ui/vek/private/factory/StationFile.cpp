// The one reader and writer of the factory station file "factory.xml": a
// root whose station attribute counts the current station, and src
// entries whose station attribute names the station they belong to. Every
// change is one locked save that replaces the file whole.
#include "ui/vek/private/factory/FactoryPages.h"

#include "xml/DebugOutput.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <string>

bool nextStation = false;

namespace {

const char* const stationFile = "factory.xml";

// The file's tree; false for a missing or empty file.
bool LoadStations(XmlObject& stations) {
    stations = XmlObject();
    return stations.LoadFromFile(stationFile) && !stations.IsEmpty();
}

// The decimal number the root's station attribute begins with (0 when none).
long CurrentStation(const XmlObject& stations) {
    return std::strtol(stations.GetAttributeValue(xmldef::station).c_str(), nullptr, 10);
}

// The first src entry of the station, or null. The numbers are compared
// as decimal text.
XmlObject* StationEntry(XmlObject& stations, long station) {
    std::string wanted = std::to_string(station);
    for (XmlObject* entry = stations.BeginObjects(); entry != stations.EndObjects(); ++entry)
        if (entry->CompareTag(xmldef::src) == 0 && entry->GetAttributeValue(xmldef::station) == wanted)
            return entry;
    return nullptr;
}

bool Save(XmlObject& stations) {
    if (stations.SaveToFile(stationFile))
        return true;
    dbgprintf("factory station file could not be saved\n");
    return false;
}

}  // namespace

bool AdvanceFactoryStation() {
    XmlObject stations;
    if (!LoadStations(stations))
        return false;
    long station = CurrentStation(stations);
    XmlObject* entry = StationEntry(stations, station);
    stations.SetAttribute(xmldef::station, std::to_string(station + 1));
    if (entry)
        entry->SetAttribute(xmldef::status, xmldef::passed);
    return Save(stations);
}

bool FinishedStationExits() {
    XmlObject stations;
    if (!LoadStations(stations))
        return false;
    XmlObject* finished = StationEntry(stations, CurrentStation(stations) - 1);
    return finished && finished->GetAttributeValue(xmldef::exitDiags) == "true";
}

void CancelFactoryStation() {
    XmlObject stations;
    if (!LoadStations(stations))
        return;
    if (XmlObject* entry = StationEntry(stations, CurrentStation(stations)))
        entry->SetAttribute(xmldef::status, xmldef::canceled);
    Save(stations);
}
