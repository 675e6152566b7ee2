// Leaks that the X, GL and GLUT libraries leave by design (their
// per-process caches, the software renderer's state, GLUT's never-freed
// state) are not the tests' to report; everything else still is.
//
// Mesa unloads its renderer when the last context goes; its allocations
// would then be reported with frames of no module, which no suppression can
// name. The renderer is therefore kept loaded for the life of the test.
#include <dlfcn.h>

#include <initializer_list>

namespace {
const bool rendererKept = [] {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(path, RTLD_LAZY | RTLD_NODELETE))
            return true;
    return false;
}();
}  // namespace

extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libXext.so\n"
           "leak:libXi.so\n"
           "leak:libGLX.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libGL.so\n"
           "leak:libGLdispatch.so\n"
           "leak:libglapi.so\n"
           "leak:swrast_dri.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libdrm.so\n"
           "leak:libglut.so\n"
           "leak:libGLU.so\n";
}
