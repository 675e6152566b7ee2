// plancast's XML library and the suite's main XML library read each other's
// files: a survey the engine saves is read here, and a document written here
// reads back there with the same values. Only this test links both.
#include "testsupport/ScratchDir.h"
#include "Utils/plancast/lib/XmlFiles.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

const std::string specials = "a<b>c&d'e\"f";

TEST(PlancastXmlInterop, ReadsASurveySavedByTheMainLibrary) {
    ScratchDir dir;
    ::XmlObject survey;
    survey.SetTag("survey");
    survey.SetAttribute("host", specials);
    ::XmlObject category;
    category.SetTag("category");
    category.SetAttribute("name", "memory");
    ::XmlObject device;
    device.SetTag("device");
    device.SetAttribute("name", "dimm'1");
    device.SetContent(specials);
    category.AddObject(device);
    survey.AddObject(category);
    std::string path = dir.File("act_cfg.xml");
    ASSERT_TRUE(survey.SaveToFile(path));
    std::ifstream in(path);
    std::string firstLine;
    std::getline(in, firstLine);
    EXPECT_NE(firstLine.find("Shift_JIS"), std::string::npos) << firstLine;

    std::unique_ptr<xml::XmlDocument> read(xml::ReadXmlFile(path, false));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetXmlDeclarationAttributeValue("encoding", ""), "Shift_JIS");
    EXPECT_EQ(read->GetTagname(), "survey");
    EXPECT_EQ(read->GetXpathValue("@host", ""), specials);
    EXPECT_EQ(read->GetXpathValue("category[@name='memory']/device/@name", ""), "dimm'1");
    EXPECT_EQ(read->GetXpathValue("category/device", ""), specials);
}

TEST(PlancastXmlInterop, MainLibraryReadsADocumentWrittenHere) {
    ScratchDir dir;
    xml::XmlDocument document;
    document.SetXmlDeclarationAttribute("version", "1.0");
    document.SetTagname("factory");
    document.SetAttribute("note", specials);
    xml::XmlElement station("station", specials);
    station.SetAttribute("name", "it's");
    document.AddNestedObject(station);
    std::string path = dir.File("factory.xml");
    ASSERT_TRUE(xml::WriteXmlFile(&document, path, false));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("it&apos;s"), std::string::npos);

    ::XmlObject read;
    ASSERT_TRUE(read.LoadFromFile(path));
    EXPECT_EQ(read.GetTag(), "factory");
    EXPECT_EQ(read.GetAttributeValue("note"), specials);
    ASSERT_EQ(read.FindObjects("station").size(), 1u);
    EXPECT_EQ(read.FindObjects("station")[0]->GetAttributeValue("name"), "it's");
    EXPECT_EQ(read.FindObjects("station")[0]->GetContent(), specials);
}

}  // namespace
