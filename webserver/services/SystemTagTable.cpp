// The server's own page tags, which every template can use after its
// extension's table. The table holds no row yet.
#include "PageTemplates.h"

const TagEntry SystemTagTable[] = {
    {nullptr, nullptr},
};
