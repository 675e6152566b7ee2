/*
 * Keeps one registration in force per class name in a set and queues later ones of the same name,
 * so withdrawing the one in force promotes the oldest in the queue. Registering, finding and
 * withdrawing share both containers under one lock, and registering creates each container when it
 * is first needed.
 */
#include "xml/PersistentClassRegistry.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <vector>

// A plain null pointer is set before any constructor runs, so registrars in other files can
// register during static initialisation in any order.
PersistentClassRegistry::Set* PersistentClassRegistry::PersistentClasses = nullptr;

namespace {

// Registrations of a name made after the first one, oldest first; the
// oldest takes over when the registration in force is withdrawn.
using Waiting = std::map<std::string, std::vector<ClassRegistration>>;

std::mutex registryLock;  // constant-initialised; usable during static init and exit
Waiting* waiting = nullptr;

}  // namespace

ClassRegistration::ClassRegistration(const std::string& name, ObjectFactory objectFactory, ProxyFactory proxyFactory,
                                     const void* library)
    : className(name), objectFactory(objectFactory), proxyFactory(proxyFactory), library(library) {}

const void* LibraryOf(const void* code) {
    Dl_info info;
    return code && dladdr(code, &info) != 0 ? info.dli_fbase : nullptr;
}

std::pair<PersistentClassRegistry::Set::iterator, bool>
PersistentClassRegistry::RegisterPersistentClass(const ClassRegistration& registration) {
    std::lock_guard<std::mutex> hold(registryLock);
    if (!PersistentClasses)
        PersistentClasses = new Set();
    auto result = PersistentClasses->insert(registration);
    // Entries compare by class name alone, so insert refuses a second registration of a name even
    // when its factory or library differs.
    if (!result.second) {
        if (!waiting)
            waiting = new Waiting();
        (*waiting)[registration.GetClassName()].push_back(registration);
    }
    return result;
}

const ClassRegistration* PersistentClassRegistry::FindClassRegistration(const std::string& name, const void* library) {
    std::lock_guard<std::mutex> hold(registryLock);
    if (!PersistentClasses)
        return nullptr;
    auto found = PersistentClasses->find(ClassRegistration(name, nullptr, nullptr));
    if (found == PersistentClasses->end())
        return nullptr;
    // If libraries A and B register "X" in that order, a lookup for B returns B's queued entry,
    // while one for a third library falls through to A's.
    if (library && found->GetLibrary() != library && waiting) {
        auto w = waiting->find(name);
        if (w != waiting->end())
            for (const ClassRegistration& registration : w->second)
                if (registration.GetLibrary() == library)
                    return &registration;
    }
    return &*found;
}

void PersistentClassRegistry::UnregisterPersistentClass(const std::string& name,
                                                        ClassRegistration::ObjectFactory objectFactory) {
    std::lock_guard<std::mutex> hold(registryLock);
    if (!PersistentClasses)
        return;
    std::vector<ClassRegistration>* queue = nullptr;
    if (waiting) {
        auto w = waiting->find(name);
        if (w != waiting->end())
            queue = &w->second;
    }
    auto inForce = PersistentClasses->find(ClassRegistration(name, nullptr, nullptr));
    // The name may belong to several libraries; the factory tells whose registration is being
    // withdrawn.
    if (inForce != PersistentClasses->end() && inForce->GetObjectFactory() == objectFactory) {
        PersistentClasses->erase(inForce);
        if (queue && !queue->empty()) {
            // This must follow the erase, since the set would refuse a second entry with the same
            // name.
            PersistentClasses->insert(queue->front());
            queue->erase(queue->begin());
        }
    } else if (queue) {
        for (auto r = queue->begin(); r != queue->end(); ++r) {
            if (r->GetObjectFactory() == objectFactory) {
                queue->erase(r);
                // The erase invalidates r, so the loop must not go on.
                break;
            }
        }
    }
    if (queue && queue->empty())
        waiting->erase(name);
}
