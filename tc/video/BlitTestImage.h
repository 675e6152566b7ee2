// The picture of the blit tests: 128 × 128 pixels of 3 bytes (red, green,
// blue), rows from the bottom up as glDrawPixels takes them. One copy for
// the process, drawn straight from here; each blit window exchanges its red
// and blue once more when it is made.
#pragma once

class BlitTestImage {
public:
    static constexpr int width = 128;
    static constexpr int height = 128;
    static unsigned char Image[width * height * 3];

    static unsigned char* GetPixels() { return Image; }
    static int GetWidth() { return width; }
    static int GetHeight() { return height; }
    // Exchanges byte `a` and byte `b` of every pixel, in place.
    static void SwapColorGuns(int a, int b);
};
