// The state of one plancast run: the documents it reads, the script under
// construction, the station list, the output prefix and what the profiles
// have switched on. The entry point owns one and hands it to the walk.
#pragma once

#include "Utils/plancast/lib/XmlDocument.h"

#include <memory>
#include <set>
#include <string>

namespace plancast {

struct TranslationRun {
    // Read once and kept for the run; each is the root element of its file.
    std::unique_ptr<xml::XmlDocument> diagconfig;
    std::unique_ptr<xml::XmlDocument> profile;
    std::unique_ptr<xml::XmlDocument> idResult;

    // The script of the profile being walked, and the station list.
    xml::XmlDocument finishedProduct;
    xml::XmlDocument factoryXML;

    std::string path;             // output prefix, file names appended directly
    bool qualifyDevices = false;  // set by a profile, kept for the ones after it
    int station = 0;              // the station number of the next profile

    // runTest elements of the profile already rewritten in place (their
    // parameters made attributes, `component` moved after the profile's own
    // attributes), so that a further handling copies them unchanged.
    std::set<const xml::XmlElement*> rewrittenTests;
};

}  // namespace plancast
