// The factory station's test script, started from the header, and the demo
// page that edits "demo.xml".
#pragma once

#include <string>

// Loads the script file that diagconfig.xml's first src element names; in
// factory mode ("FACTORY" set) translates a station profile into
// "factory.xml" when there is none, and sends this station's script to the
// engine (only "<diagRun/>" once the error log holds records). True when a
// script was found and loaded (and, in factory mode, handled). An error log
// that cannot be stored (a full disk) raises the write failure.
bool RunScriptFile();

// The demo page's answer to its two forms: a field sets the content of the
// property of its name, or the edit form's xmlContent replaces the whole
// document. "demo.xml" is replaced only by a document that parsed and was
// written whole; one that cannot be stored raises the write failure.
void XmlDemoPost(const std::string& form);
