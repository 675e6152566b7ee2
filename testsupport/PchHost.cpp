// Host of the precompiled header every test binary reuses (see
// cmake/SentridTesting.cmake); the program itself does nothing.
int main() { return 0; }
