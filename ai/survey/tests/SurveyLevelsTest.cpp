// Detail levels of survey elements.
#include "ai/survey/SurveyLevels.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

std::string Level(const XmlObject& element) { return element.GetAttributeValue("level", "<none>"); }

TEST(SurveyLevels, FlagsComeBeforeDepth) {
    struct Case {
        const char* attributes;
        int depth;
        int level;
    };
    // A set flag decides at any depth: hexData gives 5, techDetail 4 and logical 2, with
    // techDetail ahead of logical. Without one, depth 0 gives 1 and deeper elements 3. An empty
    // flag is not set, so the last row gets 4 from techDetail instead of 5.
    const Case cases[] = {
        {"", 0, 1},
        {"", 3, 3},
        {"hexData='1'", 0, 5},
        {"techDetail='1' logical='1'", 2, 4},
        {"techDetail='0'", 2, 3},
        {"techDetail='0'", 0, 1},
        {"logical='1'", 0, 2},
        {"logical='00'", 1, 2},  // any text but "0" counts as set
        {"hexData='' techDetail='yes'", 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " at depth " + std::to_string(c.depth));
        XmlObject element(std::string("<e ") + c.attributes + "/>");
        EXPECT_EQ(c.level, levelOf(element, c.depth));
    }
}

TEST(SurveyLevels, WholeTreeIsLevelledAndRelevellingReplacesLevels) {
    XmlObject tree(
        "<diagOutput><category><device logical='1'><property techDetail='1'/><property/>"
        "<property hexData='1'/></device></category></diagOutput>");
    // The second pass meets a tree that already has levels. They must be replaced: an added one
    // would raise the attribute count checked below from 2 to 3.
    for (int pass = 0; pass < 2; ++pass) {
        addSurveyLevels(tree);
        EXPECT_EQ("1", Level(tree));
        const XmlObject* category = tree.GetObjectAt(0);
        EXPECT_EQ("3", Level(*category));
        const XmlObject* device = category->GetObjectAt(0);
        EXPECT_EQ("2", Level(*device));
        EXPECT_EQ("4", Level(*device->GetObjectAt(0)));
        EXPECT_EQ("3", Level(*device->GetObjectAt(1)));
        EXPECT_EQ("5", Level(*device->GetObjectAt(2)));
        EXPECT_EQ(2u, device->GetObjectAt(0)->GetNumberOfAttributes());  // techDetail and one level
    }
    // A subtree levelled from depth 0 takes its own root as level 1.
    XmlObject subtree = *tree.GetObjectAt(0);
    // The copy still carries level 3 from the whole tree. It becomes 1 because depth counts from
    // the element passed in.
    addSurveyLevels(subtree);
    EXPECT_EQ("1", Level(subtree));
}

// The three functions as a program finds them in the engine library (and in
// the library that takes the survey in as the engine does): by their C++
// names, and doing there what they do here.
class SurveyLevelsExported : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        char current[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(current, sizeof current));
        // With a full path dlopen takes exactly this file instead of searching the library path,
        // so the test must run in the directory that holds the libraries.
        std::string library = std::string(current) + "/" + GetParam();
        ASSERT_EQ(0, access(library.c_str(), F_OK)) << library << " is not built";
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at an assertion, and then the handle may be null.
        if (handle)
            dlclose(handle);
    }
    template <typename Function>
    Function Find(const char* name) {
        // The cast cannot be checked: the type given must match the function behind the name. An
        // unknown name gives null, which the test asserts against before calling.
        return reinterpret_cast<Function>(dlsym(handle, name));
    }
    void* handle = nullptr;
};

TEST_P(SurveyLevelsExported, AreFoundByNameAndLevelATree) {
    // The names the compiler gives the declarations of SurveyLevels.h.
    auto isSet = Find<bool (*)(XmlObject&, std::string)>(
        "_Z9isAttrSetR9XmlObjectNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    // The name encodes the parameter types but not the return type. A changed parameter makes the
    // lookup fail; a changed return type goes unnoticed here.
    auto level = Find<int (*)(XmlObject&, int)>("_Z7levelOfR9XmlObjecti");
    auto walkFrom = Find<void (*)(XmlObject&, int)>("_Z15addSurveyLevelsR9XmlObjecti");
    auto walk = Find<void (*)(XmlObject&)>("_Z15addSurveyLevelsR9XmlObject");
    ASSERT_TRUE(isSet && level && walkFrom && walk) << GetParam() << " does not export them";

    XmlObject element("<e techDetail='0' logical='yes'/>");
    EXPECT_FALSE(isSet(element, "techDetail"));
    EXPECT_TRUE(isSet(element, "logical"));
    EXPECT_EQ(2, level(element, 0));
    XmlObject tree("<diagOutput><device hexData='1'/><device/></diagOutput>");
    walk(tree);
    EXPECT_EQ("1", Level(tree));
    EXPECT_EQ("5", Level(*tree.GetObjectAt(0)));
    EXPECT_EQ("3", Level(*tree.GetObjectAt(1)));
    // Starting at depth 1 the root is no longer the top, so its level changes from 1 to 3.
    walkFrom(tree, 1);
    EXPECT_EQ("3", Level(tree));
}

INSTANTIATE_TEST_SUITE_P(Libraries, SurveyLevelsExported, ::testing::Values("libsurvey_exports_probe.so", "libjvri.so"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The test names follow the position in the list above, so reordering
                             // the libraries would swap the labels.
                             return info.index == 0 ? std::string("SurveyProbe") : std::string("EngineLibrary");
                         });

}  // namespace
