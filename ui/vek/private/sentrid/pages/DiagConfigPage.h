// The engine configuration page and the writer of "diagconfig.xml": which
// component libraries the engine loads (with their debug and factory
// switches), the test script run on its own and the test thread count.
#pragma once

#include "webserver/services/templates/PageTemplates.h"

#include <string>
#include <vector>

struct EXTENSION_CONTROL_BLOCK;

// The configuration form: the component libraries of the program's
// directory, the test scripts to choose from ("None" first), the thread
// count, and the Save and Exit buttons.
int DiagConfig(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);

// POST "/diagconfig.htm": writes "diagconfig.xml" as one line:
// "<diagConfig>", "<DiagRun threads='N' />", "<src name='S' />" (not for
// "none", "0" or no script), the posted configXML elements, then the mode,
// logDirectory, refresh and factory elements of the current file that
// configXML does not bring, and "</diagConfig>". The file is replaced whole
// under the XML library's lock. Bad input raises JvrError naming the field
// and leaves the file as it was: threads that are not digits, a script
// that is not listed, configXML that is not the file's elements (tc of a
// listed library with load, debug and factory "0" or "1", and the other
// elements of the file with their own attributes). A file that cannot be
// stored (a full disk) raises the write failure and stays as it was.
void DiagConfigPost(const std::string& form);

// The component libraries of the directory in listing order: names that
// begin with "libcheck" and end (from their last ".") with ".so", or begin
// with "check" and end with ".dll"; case counts.
std::vector<std::string> ComponentLibraries(const std::string& directory);
// The test scripts of the directory in listing order: names holding
// ".src.xml".
std::vector<std::string> TestScripts(const std::string& directory);
