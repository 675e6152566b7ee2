// The factory the framework calls for a new parallel-port component.
#include "tc/parallel/ParallelComponent.h"

TestComponent* CreateTestComponent(const std::string&) { return new ParallelTestComponent(); }
