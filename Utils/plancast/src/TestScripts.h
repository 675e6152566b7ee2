// Test scripts and the station list: each profile becomes a `diagRun`
// script with the copies of the runTest elements the walk reaches, the
// super-LED tests last in a drawn order, and an entry of `factory.xml`.
#pragma once

#include "Utils/plancast/src/TranslationRun.h"
#include "Utils/plancast/lib/XmlTree.h"

#include <string>

namespace plancast {

int HandlePROFILE(TranslationRun& run, xml::XmlElement* profile);
int HandleRUNTEST(TranslationRun& run, xml::XmlElement* runTest);
int randomizeSuperLedTests(TranslationRun& run);

// Starts the station list: root `factory`, `station` "0" and the survey's
// serial number.
void StartStationList(TranslationRun& run);
// Writes the station list at `path` + "factory.xml".
void WriteStationList(const TranslationRun& run);

std::string GetComponentExtension();
std::string GetFloppyDevice();

}  // namespace plancast
