// The process component through its exports: identification, catalog, the
// published test elements and a saved component restored.
#include "tc/process/tests/ProcessComponentFixture.h"

#include <fstream>
#include <iterator>

using namespace processtest;

namespace {

// Sends XML commands to the loaded library and compares the replies, flattened to plain text, with
// literal expectations. The fixture starts the component before a test and stops it afterwards, so
// a test that needs devices asks for an identification itself. The helpers below turn elements
// picked out of a parsed reply into names or lines that compare as vectors, where order counts as
// much as content. The restore test stops and starts the component itself, carrying its state over
// in a file.
const std::vector<std::string> testOrder = {"CmosWriteTest",  "PromptTest",   "SpawnTest",
                                            "FileExistsTest", "PostByteTest", "CmosByteVerificationTest"};

std::vector<std::string> Names(const std::vector<const XmlObject*>& elements) {
    std::vector<std::string> names;
    for (const XmlObject* element : elements)
        names.push_back(Attr(*element, "name"));
    return names;
}

std::string Joined(const std::vector<std::string>& parts) {
    // A space goes in only once the text is no longer empty, so none leads: {"a=1", "b=2"} gives
    // "a=1 b=2", and an empty list gives an empty string.
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

// The test element's children as lines: each parameter's attributes in
// order, and its TextItem children indented below it.
std::vector<std::string> ParameterLines(const XmlObject& test) {
    std::vector<std::string> lines;
    // The walk goes two levels deep. The buttonType parameter with its two TextItem children gives
    // three lines, its own and two that start with two spaces; the indent keeps a nested item from
    // passing for a parameter.
    for (const XmlObject* child = test.BeginObjects(); child != test.EndObjects(); ++child) {
        lines.push_back(child->GetTag() + ": " + Joined(Attributes(*child)));
        for (const XmlObject* item = child->BeginObjects(); item != child->EndObjects(); ++item)
            lines.push_back("  " + item->GetTag() + ": " + Joined(Attributes(*item)));
    }
    return lines;
}

// Joined attributes are compared as one string, so the order, the spacing and the letter case here
// are part of the expectation. Three of the six tests publish this default of 2; the others use
// the next constant.
const std::string unchangedRetries =
    "parameter: name=retries caption=Retries description=Number of retries if test fails type=int min=1 max=5 "
    "defaultValue=2";
const std::string retriesDefaultZero =
    "parameter: name=retries caption=Retries description=Number of retries if test fails type=int min=1 max=5 "
    "defaultValue=0";
// Description and Type have a capital here, unlike in the retries lines; the comparison is
// case-sensitive and would fail on small letters.
const std::string errorDetail =
    "parameter: name=errorDetail caption=Error Detail Description=Appends this string to the error details "
    "Type=dword";

}  // namespace

TEST_F(ProcessComponent, IdentificationOffersTheProcessDeviceWithItsSixTests) {
    for (int round = 0; round < 2; ++round) {  // the second purges the first
        XmlObject reply = Identify();
        ASSERT_EQ(reply.GetTag(), "idResult") << reply.GetXmlString();
        std::vector<const XmlObject*> devices = Children(reply, "device");
        ASSERT_EQ(devices.size(), 1u) << "round " << round;
        const XmlObject& device = *devices[0];
        EXPECT_EQ(Attr(device, "name"), "process0");
        EXPECT_EQ(Attr(device, "class"), "processDevice");
        EXPECT_EQ(Attr(device, "caption"), "Process");
        EXPECT_EQ(Attr(device, "description"), "Process");
        EXPECT_EQ(Attr(device, "category"), "Process");
        EXPECT_EQ(Names(Children(device, "test")), testOrder);
    }
}

TEST_F(ProcessComponent, CatalogHoldsTheUnnumberedDeviceWithTheSameTests) {
    // No identification comes first in this test, so the catalog has to come from the component
    // without one. Its device is the general kind: process without a number, with the caption
    // Device where the identified process0 has Process.
    XmlObject reply = Reply("<Catalog/>");
    ASSERT_EQ(reply.GetTag(), "catResult") << reply.GetXmlString();
    std::vector<const XmlObject*> devices = Children(reply, "device");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(Attr(*devices[0], "name"), "process");
    EXPECT_EQ(Attr(*devices[0], "class"), "processDevice");
    EXPECT_EQ(Attr(*devices[0], "caption"), "Device");
    EXPECT_EQ(Attr(*devices[0], "description"), "Device");
    EXPECT_EQ(Attr(*devices[0], "category"), "Process");
    EXPECT_EQ(Names(Children(*devices[0], "test")), testOrder);
}

// Each test's element: its own attributes and flags, and its parameters
// with their attributes in order.
TEST_F(ProcessComponent, PublishedTestElements) {
    // One expected test element: attributes is its own attribute list put together by Joined, and
    // children is what ParameterLines makes of its content. The test field is just the label of a
    // failure, since the name is checked as part of attributes.
    struct Golden {
        const char* test;
        std::string attributes;
        std::vector<std::string> children;
    } goldens[] = {
        {"CmosWriteTest",
         "name=CmosWriteTest caption=Cmos Write Test description=Writes a value to cmos interactive=1 "
         "requiresMedia=0 requiresEquipment=0 quick=0 complete=1 requiresWindow=0 localOnly=0 singleThread=1 "
         "destructive=0 fieldtest=1",
         {unchangedRetries,
          "parameter: name=cmosWriteTestAddress caption=Cmos Address description=index into Cmos memory type=int "
          "min=0 max=128 defaultValue=63",
          "parameter: name=cmosWriteTestValue caption=Cmos Value description=Value to write to cmos memory "
          "type=int min=0 max=256 defaultValue=170"}},
        {"PromptTest",
         "name=PromptTest caption=Prompt Test description=This test displays a users defined prompt interactive=1 "
         "requiresMedia=0 requiresEquipment=0 quick=0 complete=0 requiresWindow=0 localOnly=0 singleThread=0 "
         "destructive=0 fieldtest=0",
         {retriesDefaultZero,
          "parameter: name=prompt caption=Displayed Prompt Description=Enter your prompt message here Type=dword "
          "Min=0 Max=10 Default=0",
          "parameter: name=buttonType type=ENUM Default=YesNo caption=Type of Button description=Select the type "
          "of buttons you want to be displayed",
          "  TextItem: name=YesNo caption=YesNo description=YesNo", "  TextItem: name=Ok caption=OK description=OK",
          errorDetail}},
        {"SpawnTest",
         "name=SpawnTest caption=Spawn Test description=Spawn outside executable interactive=0 requiresMedia=0 "
         "requiresEquipment=0 quick=0 complete=0 requiresWindow=0 localOnly=0 singleThread=0 destructive=0 "
         "fieldtest=0",
         {retriesDefaultZero,
          "parameter: name=path caption=Path Description=Path and file name of executable Type=dword Min=0 Max=10 "
          "Default=0"}},
        {"FileExistsTest",
         "name=FileExistsTest caption=File Exists description=This test verifies the presence of a user specified "
         "file interactive=1 requiresMedia=0 requiresEquipment=0 quick=0 complete=0 requiresWindow=0 localOnly=0 "
         "singleThread=0 destructive=0 fieldtest=0",
         {retriesDefaultZero, "parameter: name=path caption=Path Description=Path Type=dword Min=0 Max=10 Default=0",
          "parameter: name=condition type=ENUM Default=Pass caption=Condition description=This is the condition "
          "that will be executed upon finding the file",
          "  TextItem: name=Pass caption=Pass description=Pass", "  TextItem: name=Fail caption=Fail description=Fail",
          errorDetail}},
        {"PostByteTest",
         "name=PostByteTest caption=Post Byte Test description=Reports errors found by BIOS during POST "
         "interactive=0 requiresMedia=0 requiresEquipment=0 quick=1 complete=1 requiresWindow=0 localOnly=0 "
         "singleThread=0 destructive=0 fieldtest=0",
         {unchangedRetries,
          "parameter: name=ClearPostError caption=Clear Post Error description=Clear Post Error type=bool "
          "defaultValue=0"}},
        {"CmosByteVerificationTest",
         "name=CmosByteVerificationTest caption=CMOS Byte Verification Test description=Compares the content of a "
         "specific CMOS location with an expected value interactive=0 requiresMedia=0 requiresEquipment=0 quick=1 "
         "complete=1 requiresWindow=0 localOnly=0 singleThread=0 destructive=0 fieldtest=0",
         {unchangedRetries,
          "parameter: name=CmosAddress caption=CMOS Address description=Enter a CMOS location address type=int "
          "defaultValue=0",
          "parameter: name=ExpectedValue caption=Expected Value description=Enter the value expected to be in the "
          "already specified address type=int defaultValue=0"}},
    };
    XmlObject reply = Identify();
    std::vector<const XmlObject*> devices = Children(reply, "device");
    ASSERT_EQ(devices.size(), 1u);
    std::vector<const XmlObject*> tests = Children(*devices[0], "test");
    // This has to stop the test on a difference: the loop below indexes goldens by the position in
    // the reply and would read past the array with a seventh test.
    ASSERT_EQ(tests.size(), std::size(goldens));
    for (size_t i = 0; i < tests.size(); ++i) {
        EXPECT_EQ(Joined(Attributes(*tests[i])), goldens[i].attributes) << goldens[i].test;
        EXPECT_EQ(ParameterLines(*tests[i]), goldens[i].children) << goldens[i].test;
    }
}

// A component saved at Uninitialize comes back from its file with the
// device and its six tests, without an identification; the file names all
// eight classes.
TEST_F(ProcessComponent, ASavedComponentIsRestoredWithAllItsClasses) {
    std::string file = dir.File("checksys.dat");
    std::string config = "<diagConfig language='en' component='checksys' persistentFilename='" + file + "'/>";
    // SetUp has already started the component with a configuration that names no file, so it is
    // stopped and started again with this one.
    Library().uninitialize(nullptr);
    Start(config);
    Identify();
    // The loop value 4 is a marker: it is given with this run, before the save, and looked for
    // again after the restart.
    ASSERT_EQ(Attr(Run("CmosWriteTest", "cmosWriteTestAddress='63' cmosWriteTestValue='170' loop='4'"), "currentState"),
              "passed");
    // The same configuration goes to the stop and to both starts, so the file written here is the
    // one read back below.
    Library().uninitialize(config.c_str());

    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* name : {"processTestComponent", "processDevice", "CmosWriteTest", "PromptTest", "SpawnTest",
                             "FileExistsTest", "PostByteTest", "CmosByteVerificationTest"})
        EXPECT_NE(stream.find(name), std::string::npos) << name;

    // From here on no identification is sent, so process0 and its tests have to come from the
    // file.
    Start(config);  // restored
    // A cancel addresses a test by device and name without starting a run, so it probes all six
    // without prompts or spawned programs.
    for (const std::string& test : testOrder) {
        XmlObject cancel = Reply("<cancelTest device='process0' test='" + test + "' component='checksys'/>");
        EXPECT_EQ(Attr(cancel, "status"), "Success") << test << ": " << cancel.GetXmlString();
    }
    EXPECT_EQ(Attr(Reply("<cancelTest device='process0' test='CmosWriteTest' component='checksys'/>"), "loop"), "4");
    // A restored test must also run. The saved file doubles as the file to look for, and without a
    // condition attribute a file that is found passes.
    XmlObject result = Run("FileExistsTest", "path='" + file + "'");
    EXPECT_EQ(Attr(result, "currentState"), "passed") << result.GetXmlString();
}
