// The names of the tests only the administrator runs.
#include "framework/AdministratorTests.h"

#include "xml/TextHelpers.h"

namespace {

// Tests that start a program the job names, or open a file it names.
const char* const administratorTests[] = {
    "SpawnTest",        // runs the command line of its `path`
    "FileExistsTest",   // opens the file of its `path`
    "KpdReadWWNTest",   // reads the list file of its `fileName`
    "KpdWriteWWNTest",  // reads the name file of its `fileName`
};

}  // namespace

bool IsAdministratorTest(const std::string& testName) {
    for (const char* name : administratorTests)
        if (compare_nocase(testName, name) == 0)
            return true;
    return false;
}
