// A key-to-pointer store that the test components of one process share. The
// engine owns the single instance; each component receives a function that
// returns it (setDataRepositoryProvider) and reaches it through
// getDataRepository. The store does not own what its pointers point to.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <map>
#include <mutex>
#include <string>

class JVRCOMMON_API DataRepository {
public:
    DataRepository() = default;
    DataRepository(const DataRepository&) = delete;
    DataRepository& operator=(const DataRepository&) = delete;

    // Stores the pointer under the key, replacing what the key held.
    void SetData(const std::string& key, void* data);
    // The pointer stored under the key, or null.
    void* GetData(const std::string& key) const;
    // Forgets the key; true when it was there.
    bool RemoveData(const std::string& key);

private:
    mutable std::mutex lock;
    std::map<std::string, void*> entries;
};

using DataRepositoryProvider = DataRepository* (*)();

// Stores the function that returns the process's repository (null forgets it).
JVRCOMMON_API void setDataRepositoryProvider(DataRepositoryProvider provider);
// The repository that the stored function returns; null when none is stored.
JVRCOMMON_API DataRepository* getDataRepository();
