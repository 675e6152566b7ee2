// Prints a digest of the five face pictures built after srandom(seed), for
// the tests that compare the textures of separate processes.
#include "tc/video/NoiseTextures.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s seed\n", argv[0]);
        return 2;
    }
    srandom(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
    noisetexture::Levels levels = noisetexture::ComputeLevels();
    uint64_t digest = 1469598103934665603ull;
    for (noisetexture::Face face : noisetexture::buildOrder)
        for (unsigned char byte : noisetexture::FaceImage(face, levels))
            digest = (digest ^ byte) * 1099511628211ull;
    std::printf("%016llx\n", static_cast<unsigned long long>(digest));
    return 0;
}
