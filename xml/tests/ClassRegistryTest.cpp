#include "PersistentClassRegistry.h"
#include "XmlObject.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

std::string TagOfNewObject(const char* className) {
    const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(className);
    if (!registration)
        return "<none>";
    std::unique_ptr<Persistent> object(registration->GetObjectFactory()());
    return dynamic_cast<XmlObject&>(*object).GetTag();
}

TEST(ClassRegistry, LibraryClassesAreRegisteredAtLoad) {
    EXPECT_NE(PersistentClassRegistry::FindClassRegistration("XmlObject"), nullptr);
    EXPECT_NE(PersistentClassRegistry::FindClassRegistration("XmlAttribute"), nullptr);
    EXPECT_EQ(PersistentClassRegistry::FindClassRegistration("xmlobject"), nullptr);
    EXPECT_EQ(PersistentClassRegistry::FindClassRegistration("NoSuchClass"), nullptr);
}

TEST(ClassRegistry, FirstLoadedStaysInForceAndUnloadWithdrawsIt) {
    void* first = dlopen("./libregistrant_first.so", RTLD_NOW);
    ASSERT_NE(first, nullptr) << dlerror();
    void* second = dlopen("./libregistrant_second.so", RTLD_NOW);
    ASSERT_NE(second, nullptr) << dlerror();

    EXPECT_EQ(TagOfNewObject("SharedName"), "first");
    dlclose(first);
    // The factory of the unloaded library is gone; the next one takes over.
    EXPECT_EQ(TagOfNewObject("SharedName"), "second");
    dlclose(second);
    EXPECT_EQ(TagOfNewObject("SharedName"), "<none>");
}

TEST(ClassRegistry, UnloadingTheWaitingLibraryKeepsTheFirst) {
    void* first = dlopen("./libregistrant_first.so", RTLD_NOW);
    void* second = dlopen("./libregistrant_second.so", RTLD_NOW);
    ASSERT_TRUE(first && second);
    dlclose(second);
    EXPECT_EQ(TagOfNewObject("SharedName"), "first");
    dlclose(first);
    EXPECT_EQ(TagOfNewObject("SharedName"), "<none>");
}

}  // namespace
