// Process-wide table from a streamed class name to the factory that
// creates an empty object of that class. Every library registers its
// streamable classes while it loads; a library's registrations leave the
// table when it unloads, so no factory of an unloaded library is handed out.
// Each registration remembers the library it came from: where several
// libraries register one name, a stream that belongs to one of them finds
// that library's class first.
#pragma once

#include "xml/Persistent.h"

#include <set>
#include <string>
#include <utility>

class TEXTXML_API ClassRegistration {
public:
    using ObjectFactory = Persistent* (*)();
    using ProxyFactory = PersistentByProxy* (*)();

    ClassRegistration(const std::string& name, ObjectFactory objectFactory, ProxyFactory proxyFactory,
                      const void* library = nullptr);
    ClassRegistration(const ClassRegistration& other) = default;

    const std::string& GetClassName() const { return className; }
    ObjectFactory GetObjectFactory() const { return objectFactory; }
    ProxyFactory GetProxyFactory() const { return proxyFactory; }
    // The load address of the library that registered it (null: unknown).
    const void* GetLibrary() const { return library; }

    bool operator<(const ClassRegistration& other) const { return className < other.className; }

private:
    std::string className;
    ObjectFactory objectFactory;
    ProxyFactory proxyFactory;
    const void* library;
};

// The load address of the library (or program) that holds the code at the
// address; null when none does.
TEXTXML_API const void* LibraryOf(const void* code);

class TEXTXML_API PersistentClassRegistry {
public:
    using Set = std::set<ClassRegistration>;

    PersistentClassRegistry() = delete;

    // Adds the registration; a name already present keeps its first
    // registration and the new one waits behind it (it takes over should
    // the first one be withdrawn).
    static std::pair<Set::iterator, bool> RegisterPersistentClass(const ClassRegistration& registration);
    // The registration in force for the name (exact case), or null. With a
    // library, that library's registration of the name comes first, waiting
    // or not.
    static const ClassRegistration* FindClassRegistration(const std::string& name, const void* library = nullptr);
    // Withdraws the registration that carries this object factory.
    static void UnregisterPersistentClass(const std::string& name, ClassRegistration::ObjectFactory objectFactory);

    static Set* PersistentClasses;
};

// One static instance per streamable class registers it while its library
// loads and withdraws it when the library unloads.
template <class T>
class ClassRegistrar {
public:
    ClassRegistrar() {
        T probe;
        name = probe.T::GetRealClassName();
        PersistentClassRegistry::RegisterPersistentClass(
            ClassRegistration(name, &ClassRegistrar<T>::CreateObject, nullptr,
                              LibraryOf(reinterpret_cast<const void*>(&ClassRegistrar<T>::CreateObject))));
    }
    ~ClassRegistrar() { PersistentClassRegistry::UnregisterPersistentClass(name, &ClassRegistrar<T>::CreateObject); }
    ClassRegistrar(const ClassRegistrar&) = delete;
    ClassRegistrar& operator=(const ClassRegistrar&) = delete;

    static Persistent* CreateObject() { return new T(); }

private:
    std::string name;
};
