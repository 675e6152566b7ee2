// Leaks that the X, GL and GLUT libraries leave by design (their
// per-process caches, the software renderer's state, GLUT's never-freed
// state) are not the tests' to report; everything else still is.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libX11.so\n"
           "leak:libxcb.so\n"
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
           "leak:libGLU.so\n"
           "leak:libXext.so\n";
}
