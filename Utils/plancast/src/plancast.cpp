// plancast: turns one test profile into the station's test scripts and the
// station list, evaluated against the survey the engine saved for the
// factory. Run in the program directory with the profile's path as its
// argument; ends with status 1 after a completed run and 0 after a failure,
// whose text alone goes to standard error.
#include "Utils/plancast/src/Floppy.h"
#include "Utils/plancast/src/ProfileNames.h"
#include "Utils/plancast/src/ProfileWalk.h"
#include "Utils/plancast/src/TestScripts.h"
#include "Utils/plancast/src/TranslationRun.h"
#include "Utils/plancast/lib/XmlFiles.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

namespace names = profilexml;

const int completed = 1;
const int failed = 0;

std::unique_ptr<xml::XmlDocument> ReadRequired(const std::string& name, const char* missing) {
    std::unique_ptr<xml::XmlDocument> document(xml::ReadXmlFile(name, false));
    if (!document)
        throw std::runtime_error(missing);
    return document;
}

int Translate(int argc, char** argv) {
    if (argc < 2)
        throw std::runtime_error("Missing xml document argument");
    std::string profileName = argv[1];
    if (profileName.find("-?") != std::string::npos) {
        std::cerr << "Syntax: plancast [src filename]" << std::endl;
        return completed;
    }
    plancast::TranslationRun run;
    run.diagconfig = ReadRequired(names::diagconfigFile, "Missing diagconfig.xml");
    run.path = run.diagconfig->GetXpathValue(names::outputPrefixPath, "");
    // The profile itself may lie on the floppy. A failure from here on ends
    // the run with the floppy still mounted; only a completed run unmounts.
    bool onFloppy = run.path.find(plancast::GetPathToFloppy()) != std::string::npos;
    if (onFloppy)
        plancast::MountFloppy();
    run.profile = ReadRequired(profileName, "Missing xml document");
    run.idResult = ReadRequired(names::surveyFile, "Missing idResult");
    plancast::StartStationList(run);
    plancast::IterateElements(run, run.profile.get());
    plancast::WriteStationList(run);
    if (onFloppy)
        plancast::UMountFloppy();
    return completed;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Translate(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return failed;
    }
}
