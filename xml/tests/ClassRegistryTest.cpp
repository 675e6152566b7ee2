/*
 * Checks what the class registry answers for a name while shared libraries that register the same
 * name come and go. TagOfNewObject turns a lookup into the tag of a freshly built object, so
 * "first" or "second" tells whose factory ran. The registry is shared by the whole process, so the
 * order of the dlopen and dlclose calls decides each result, and every test closes what it opened
 * to leave the name free for the next.
 */
#include "xml/PersistentClassRegistry.h"
#include "xml/XmlObject.h"

#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

std::string TagOfNewObject(const char* className, const void* library = nullptr) {
    const ClassRegistration* registration = PersistentClassRegistry::FindClassRegistration(className, library);
    if (!registration)
        return "<none>";
    // The object dies when this function returns, while its library is still loaded, so a caller
    // may dlclose that library straight afterwards.
    std::unique_ptr<Persistent> object(registration->GetObjectFactory()());
    return dynamic_cast<XmlObject&>(*object).GetTag();
}

TEST(ClassRegistry, LibraryClassesAreRegisteredAtLoad) {
    EXPECT_NE(PersistentClassRegistry::FindClassRegistration("XmlObject"), nullptr);
    EXPECT_NE(PersistentClassRegistry::FindClassRegistration("XmlAttribute"), nullptr);
    // Names are matched with their case: "XmlObject" is known, "xmlobject" is not.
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

// The load address of an opened library, as its registrations record it.
const void* BaseOf(void* handle) {
    // The loader owns the link_map; it is only read here and must not be freed.
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    return reinterpret_cast<const void*>(map->l_addr);
}

TEST(ClassRegistry, ALibrarysOwnRegistrationComesFirstForItsStreams) {
    void* first = dlopen("./libregistrant_first.so", RTLD_NOW);
    void* second = dlopen("./libregistrant_second.so", RTLD_NOW);
    ASSERT_TRUE(first && second);
    const ClassRegistration* inForce = PersistentClassRegistry::FindClassRegistration("SharedName");
    ASSERT_NE(inForce, nullptr);
    const void* firstBase = inForce->GetLibrary();
    ASSERT_NE(firstBase, nullptr);
    Dl_info info;
    // An independent check of the owner: dladdr names the file that holds the factory's code.
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(inForce->GetObjectFactory()), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("registrant_first"), std::string::npos);

    // A stream of the waiting library finds that library's class; any other
    // library (or none) the one in force.
    const void* secondBase = BaseOf(second);
    ASSERT_NE(secondBase, nullptr);
    EXPECT_EQ(BaseOf(first), firstBase);
    EXPECT_EQ(TagOfNewObject("SharedName", secondBase), "second");
    EXPECT_EQ(TagOfNewObject("SharedName", firstBase), "first");
    // The address of a local variable is no library's base, so it stands for an unknown library
    // and yields the registration in force.
    EXPECT_EQ(TagOfNewObject("SharedName", &info), "first");
    EXPECT_EQ(TagOfNewObject("SharedName"), "first");
    dlclose(second);
    // After the unload secondBase serves only as a value to compare; it matches nothing now, so
    // the lookup falls back to the first library.
    EXPECT_EQ(TagOfNewObject("SharedName", secondBase), "first");
    dlclose(first);
}

}  // namespace
