// The stand-ins that the dispatch and the page-tag table name for the form
// handlers and tags of pages not built yet (the factory station's window
// and the setup audit). Each page's own handler replaces its stand-in in
// the tables as it lands.
#pragma once

#include "PageTemplates.h"

#include <string>

struct EXTENSION_CONTROL_BLOCK;

// A form handler: does nothing with the form.
void FormNotBuiltYet(const std::string& form);
// A page tag: an HTML comment saying that the part is not built yet.
int TagNotBuiltYet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int argument);
