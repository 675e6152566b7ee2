// The factory station's end step of the status refresh. The factory
// station window (the verdict window, station advance and exit) is not
// built yet: the step writes nothing.
#include "StatusPages.h"

namespace statuspage {

void FactoryEndStep(std::ostream&, bool, const std::string&) {}

}  // namespace statuspage
