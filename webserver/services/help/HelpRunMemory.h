// The scope of one help aggregation run's memory: everything the run
// allocates (HelpRunAllocate) is released when the scope ends.
#pragma once

class HelpRunMemory {
public:
    HelpRunMemory();
    ~HelpRunMemory();
    HelpRunMemory(const HelpRunMemory&) = delete;
    HelpRunMemory& operator=(const HelpRunMemory&) = delete;

private:
    void* pool;
};
