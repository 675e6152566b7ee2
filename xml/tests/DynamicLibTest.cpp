/*
 * Tests the wrapper around the dynamic loader: deriving a short library name from a path, opening
 * a library and finding functions in it, and reporting a failed open on standard error. The open
 * tests use paths relative to the working directory, so they must run where the built library
 * lies.
 */
#include "xml/DebugOutput.h"
#include "xml/DynamicLib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(DynamicLib, GetLibNameTable) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"./libcheckram.so", "checkram"},
        {"libcheckram.so.1", "checkram"},
        {"libfoo.so.1", "foo"},
        {"/opt/x/libchecklpt.so", "checklpt"},
        {"checkram", "checkram"},
        {"mylib.dll", "mylib.dll"},
        {"LIBfoo.so", "LIBfoo"},
        {"jvri.dll", "jvri.dll"},
        {"sentrid", "sentrid"},
        {"/a/lib.so/libx.solid", "x"},
        {"dir/", ""},
        {"", ""},
    };
    // The directory goes first, then the name is cut at ".so" whatever follows:
    // "/a/lib.so/libx.solid" gives "libx.solid", then "libx", then "x". The prefix is matched in
    // lower case only, so "LIBfoo.so" keeps its "LIB".
    for (const auto& c : cases)
        EXPECT_EQ(GetLibName(c.path), c.name) << c.path;
    // Longer than any path buffer would hold.
    EXPECT_EQ(GetLibName(("/" + std::string(400, 'd') + "/lib" + std::string(300, 'n') + ".so").c_str()),
              std::string(300, 'n'));
}

TEST(DynamicLib, OpensTheBuiltLibraryAndFindsItsFunctions) {
    void* library = OpenDynamicLib("./libtextxml.so");
    ASSERT_NE(library, DLIB_NONE);
    // Looked up by its symbol name, the function is the one linked in.
    void* linked = reinterpret_cast<void*>(&dbgprintf);
    // dladdr supplies the exported symbol name, so the test need not spell out a mangled one.
    Dl_info info;
    ASSERT_NE(dladdr(linked, &info), 0);
    EXPECT_EQ(GetFnAddress(library, info.dli_sname), linked);
    EXPECT_EQ(GetFnAddress(library, "NoSuchFunction"), nullptr);
    CloseDynamicLib(library);
}

TEST(DynamicLib, FailedOpenReportsTheLoaderMessage) {
    testing::internal::CaptureStderr();
    void* library = OpenDynamicLib("./libnothere.so");
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(library, DLIB_NONE);
    EXPECT_THAT(report, testing::HasSubstr("libnothere.so: cannot open shared object file"));
    EXPECT_THAT(report, testing::EndsWith("\ncould not open ./libnothere.so.\n"));
}

}  // namespace
