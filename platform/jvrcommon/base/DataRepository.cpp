/*
 * Guards a key-to-pointer map with one mutex per instance, and finds the shared instance through
 * an atomically stored provider function.
 */
#include "platform/jvrcommon/base/DataRepository.h"

#include <atomic>

namespace {
std::atomic<DataRepositoryProvider> storedProvider{nullptr};
}

void DataRepository::SetData(const std::string& key, void* data) {
    std::lock_guard<std::mutex> guard(lock);
    entries[key] = data;
}

void* DataRepository::GetData(const std::string& key) const {
    std::lock_guard<std::mutex> guard(lock);
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : found->second;
}

bool DataRepository::RemoveData(const std::string& key) {
    std::lock_guard<std::mutex> guard(lock);
    return entries.erase(key) > 0;
}

void setDataRepositoryProvider(DataRepositoryProvider provider) { storedProvider = provider; }

DataRepository* getDataRepository() {
    // Loaded once, so the null test and the call use the same function even if another thread
    // replaces the provider.
    DataRepositoryProvider provider = storedProvider;
    return provider ? provider() : nullptr;
}
