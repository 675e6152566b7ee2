// The help tab's pages: the help menu, the test component help (every
// component's devices, tests and parameters from the engine's catalog) and
// the error-code pages (every error of the installed components' error
// catalogs, with a search for a code). Each tag writes its text once with
// "%s" and returns 1; all run while diagWEXOMutex is held. Texts of the
// catalogs are HTML-escaped.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <ostream>
#include <string>

struct EXTENSION_CONTROL_BLOCK;

// The error-code search script and field, the heading and the column
// headings.
int ErrorCodeButtons(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// A wait page that loads "help/errorcode.htm" once it has loaded.
int PleaseWait(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// One row per error of every file of the working directory whose name
// holds ".err.xml", in the order of the listing, each code with an anchor
// of its name; ends with an open script element that the template closes.
int ErrorCodes(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// The help menu: the help document (offline with QUILLON set), and outside
// a survey-only environment the error codes and the test component help.
int HelpMenu(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// One menu item: two lines.
void WriteHelpMenuItem(std::ostream& out, int number, const std::string& link, const std::string& label);
// Writes nothing.
int HelpContent(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
// The test component help table, from the engine's reply to "<diagCatalog/>";
// the tests listed depend on the factory setting and advanced mode.
int tcHelp(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
