// The walk over a test profile and its conditions: each container handles
// its children by name from one table, the leaf conditions look at the
// survey, at files, at other survey-shaped documents and at the status of
// commands. Every operation takes an element of the profile document.
#pragma once

#include "Utils/plancast/src/TranslationRun.h"
#include "Utils/plancast/lib/XmlTree.h"

namespace plancast {

void IterateElements(TranslationRun& run, xml::XmlElement* element);

int HandleCondition(TranslationRun& run, xml::XmlElement* element);
int HandleANDCondition(TranslationRun& run, xml::XmlElement* element);
int HandleORCondition(TranslationRun& run, xml::XmlElement* element);
int HandleLOOPCondition(TranslationRun& run, xml::XmlElement* element);

int HandleEQUALCondition(TranslationRun& run, xml::XmlElement* element);
int HandleFILECondition(TranslationRun& run, xml::XmlElement* element);
int HandleSPAWNCondition(TranslationRun& run, xml::XmlElement* element);
int HandleEXPRESSIONCondition(TranslationRun& run, xml::XmlElement* element);

int HandlePRIMARYXPRCondition(TranslationRun& run, xml::XmlElement* element);
int HandleLOGICALXPR(TranslationRun& run, xml::XmlElement* element);
int HandleREFERENCEXPR(TranslationRun& run, xml::XmlElement* element);

// A path step that picks the `tag` children whose `attribute` is exactly
// `value`: the value goes into the predicate with its special characters
// as entity references, so an apostrophe, "&" or "<" in it matches itself.
std::string StepWithAttribute(const char* tag, const char* attribute, const std::string& value);

}  // namespace plancast
