// The save step at the end of a log page: with the form field saveAs, the
// page saves itself (the page text so far and its document) and reloads
// with "?saveConfig=0"; with saveConfig exactly "2" it moves to the
// save-as page.
#pragma once

#include <string>

class XmlObject;

// Appends the step's script to `page` for the page `pageName`.
void WriteLogPageSaveStep(std::string& page, const XmlObject& form, const XmlObject& document,
                          const std::string& pageName);
