// The file test: passes or fails on whether the file of its `path`
// parameter opens for reading.
#include "tc/process/ProcessTests.h"

#include "platform/jvrcommon/base/JvrError.h"
#include "tc/process/ParameterElement.h"
#include "xml/PersistentClassRegistry.h"
#include "tc/process/ProcessComponent.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A file test tries to open the given path for reading and weighs the outcome against a condition
// that says whether finding the file means pass or fail. GetXmlString offers the path, the
// condition and an optional error detail, and DoRun reads them back by the same names. A failure
// takes one of two routes: an exception carrying the detail if one was given, otherwise a line in
// the test's output and a false result.
static ClassRegistrar<FileExistsTest> FileExistsTestClassRegistrar;

namespace {

// Whether the file opens for reading; never waits (a FIFO without a
// writer, a terminal) and never makes a terminal the process's own.
bool OpensForReading(const std::string& path, int& error) {
    // Opening tests access as well as presence: a file without read permission counts as not
    // found, while a readable directory counts as found.
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // errno is saved at once, since a later library call may overwrite it; on success the
        // caller's variable stays untouched.
        error = errno;
        return false;
    }
    close(descriptor);
    return true;
}

}  // namespace

FileExistsTest::FileExistsTest(processDevice* device) : Test("FileExistsTest", device) {
    SetCaption(Translate("File Exists"));
    SetDescription(Translate("This test verifies the presence of a user specified file"));
    SetInteractive(true);
}

std::string FileExistsTest::GetXmlString() const {
    // The choice values Pass and Fail are matched by exact spelling in DoRun, so a change here
    // needs one there.
    return WithRetriesDefaultZero(
        Test::GetXmlString(),
        {ParameterElement({{xmldef::name, "path"},
                           {xmldef::caption, Translate("Path")},
                           {"Description", Translate("Path")},
                           {"Type", xmldef::dword},
                           {"Min", "0"},
                           {"Max", "10"},
                           {"Default", "0"}}),
         ChoiceParameter("<parameter name='condition' type='ENUM' Default='Pass' />", Translate("Condition"),
                         Translate("This is the condition that will be executed upon finding the file"),
                         {{"Pass", "Pass"}, {"Fail", "Fail"}}),
         ParameterElement({{xmldef::name, "errorDetail"},
                           {xmldef::caption, Translate("Error Detail")},
                           {"Description", Translate("Appends this string to the error details")},
                           {"Type", xmldef::dword}})});
}

bool FileExistsTest::DoRun(const XmlObject& runTest) {
    std::string path = runTest.GetAttributeValue("path", "0");
    std::string condition = runTest.GetAttributeValue("condition", "0");
    std::string errorDetail = runTest.GetAttributeValue("errorDetail", "");
    int error = 0;
    bool found = OpensForReading(path, error);
    // Anything other than "Fail", including the fallback "0", behaves as Pass.
    bool failOnFound = condition == "Fail";
    // Passes when found with Pass (true != false) or missing with Fail (false != true); the other
    // two pairings go on to the failure report.
    if (found != failOnFound)
        return true;
    if (!errorDetail.empty())
        throw JvrError(found ? "File found" : "File not found", errorDetail);
    if (found)
        output << "Found " << path;
    else
        output << "Cannot open " << path << ": " << std::strerror(error);
    return false;
}

processDevice* FileExistsTest::GetprocessDevice() { return dynamic_cast<processDevice*>(GetDevice()); }
