// Stand-ins for the handlers of the diagnostics pages not built yet.
#include "NotBuiltYet.h"

#include "DebugOutput.h"

void FormNotBuiltYet(const std::string&) { dbgprintf("form handler of a page not built yet\n"); }

int TagNotBuiltYet(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    writer(ecb, "%s", "<!-- this part of the page is not built yet -->");
    return 1;
}
