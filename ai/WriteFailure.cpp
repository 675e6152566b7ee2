// The one builder of the engine's error element for a file it could not
// write.
#include "ai/WriteFailure.h"

#include "ai/SchedulerNames.h"
#include "xml/xmldef.h"

#include <filesystem>

XmlObject WriteFailureError(const std::string& path, const std::string& cause) {
    XmlObject error = NewElement(xmldef::error);
    error.SetAttribute(xmldef::caption, std::string(schedname::logWriteFailure));
    std::error_code ignored;
    error.SetContent(std::filesystem::absolute(path, ignored).lexically_normal().string() + ": " + cause);
    return error;
}
