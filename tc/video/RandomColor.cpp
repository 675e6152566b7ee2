// The random colour source of the animated graphics windows.
#include "tc/video/RandomColor.h"

cRandomNumber RandomColor::Random(RAND_FR_CLOCK);

void RandomColor::Get(gluttest::fcolor& color, float floor) {
    float* channels[] = {&color.r, &color.g, &color.b};
    for (float* channel : channels)
        *channel = floor + (1.0f - floor) * static_cast<float>(Random.GetRandomNumber(100)) / 100.0f;
}
