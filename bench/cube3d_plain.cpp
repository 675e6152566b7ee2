// A plain GLUT program drawing the scene of a 3D test window, for
// cube3d_timing's comparison: a full-screen window at 1024 × 768, the same
// light, colour material, perspective and switches, the cube (untextured in
// two batches, or with one texture per face but the bottom, optionally
// blended), the overlay bar with its two texts and the prompt box; drawn
// back to back with one buffer swap per frame.
//   cube3d_plain rendering|texture|transparent [seconds]
#include "bench/cube3d_common.h"

#include "tc/video/NoiseTextures.h"
#include "tc/video/PerlinNoise.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cube3dbench::Clock;
using cube3dbench::SecondsSince;

// Bottom, top, back, right, front, left: normal, corners, colour, how many
// times the texture repeats.
struct Side {
    float normal[3];
    float corners[4][3];
    float color[4];
    float repeat;
};
// The index ties the tables together: textures uses the same one, Frame leaves side 0 untextured,
// and the untextured scene draws side 5 in a batch of its own.
const Side sides[6] = {
    {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {0.9f, 0.2f, 0.2f, 0.75f}, 1},
    {{0, 1, 0}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}, {0.8f, 0.5f, 0.9f, 0.5f}, 4},
    {{0, 0, -1}, {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {0.2f, 0.9f, 0.2f, 0.5f}, 5},
    {{1, 0, 0}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}, {0.1f, 0.1f, 0.5f, 0.25f}, 1},
    {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, {0.9f, 0.2f, 0.2f, 0.5f}, 5},
    {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {0.9f, 0.9f, 0.2f, 0.66f}, 2},
};
// Texture coordinates of the four corners, scaled by the side's repeat: the back, with 5, runs
// from (0, 0) to (5, 5) and so shows its picture 25 times.
const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

std::string kind;
bool textured = false;
// Indexed like sides. Entry 0 stays 0, and the rendering scene fills only entry 3.
GLuint textures[6] = {};
int width = 1024, height = 768;
float yAngle = 45;
long frames = 0;

// Call between glBegin(GL_QUADS) and glEnd. glVertex takes the current normal, colour and texture
// coordinate, so these are set first; corners 1 and 3 keep the colour set for the corner before
// them.
void DrawSide(int i) {
    const Side& s = sides[i];
    glNormal3fv(s.normal);
    for (int k = 0; k < 4; ++k) {
        if (k == 0 || k == 2)
            glColor4fv(s.color);
        glTexCoord2f(corner[k][0] * s.repeat, corner[k][1] * s.repeat);
        glVertex3fv(s.corners[k]);
    }
}

// Starts at the current raster position, which each character advances. The colour is the one in
// force when glRasterPos was called, so callers set the colour first.
void Text(void* font, const char* text) {
    for (const char* c = text; *c; ++c)
        glutBitmapCharacter(font, *c);
}

void Box(GLenum mode, float x, float y, float w, float h) {
    glBegin(mode);
    glVertex2f(x, y);
    glVertex2f(x, y + h);
    glVertex2f(x + w, y + h);
    glVertex2f(x + w, y);
    glEnd();
}

// Draws one frame in order: the lit cube in perspective, then the flat overlay. The overlay leaves
// lighting and the depth test off and the projection matrix selected, so the opening calls must
// set these again for the next cube.
void Frame() {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    // Filters belong to the bound texture, not to the context. In the textured scenes the first
    // frame therefore changes the top's, and later frames the left side's, which the loop below
    // binds last.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Transformations apply to the vertices in reverse order: the cube spins about its own
    // vertical axis, tilts by 30 degrees, then moves 5 units away from the eye.
    glTranslatef(0, 0, -5);
    glRotatef(30, 1, 0, 0);
    glRotatef(yAngle, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!textured) {
        glBegin(GL_QUADS);
        for (int i = 0; i < 5; ++i)
            DrawSide(i);
        glEnd();
        glBegin(GL_QUADS);
        DrawSide(5);
        glEnd();
    } else {
        // A texture cannot be bound between glBegin and glEnd, so each side needs its own batch
        // here.
        for (int i = 0; i < 6; ++i) {
            if (i > 0) {
                glBindTexture(GL_TEXTURE_2D, textures[i]);
                glEnable(GL_TEXTURE_2D);
            }
            glBegin(GL_QUADS);
            DrawSide(i);
            glEnd();
            if (i > 0)
                glDisable(GL_TEXTURE_2D);
        }
    }
    // The overlay bar and its texts.
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // One unit is now one pixel, with the origin at the bottom left. The push above keeps
    // Reshape's perspective for the next frame.
    glOrtho(0, width, 0, height, -1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // Moves the origin of the bar and its texts. At a height of 768 it lies at (6, 754), so the
    // bar covers x 6 to 546 and y 752 to 766.
    glTranslatef(6, height - 14, 0);
    glColor4f(0.2f, 0.2f, 0.2f, 0.75f);
    Box(GL_QUADS, 0, -2, 540, 14);
    glColor4f(0.9f, 0.2f, 0.2f, 0.75f);
    glRasterPos2i(6, 0);
    Text(GLUT_BITMAP_HELVETICA_18, "5");
    char text[64];
    // The rate shown is a constant, not a measurement. The counter wraps at 50, so frame 107 shows
    // 7, and the text keeps its length.
    std::snprintf(text, sizeof text, "FPS: %5.1f  F: %2d", 60.0, static_cast<int>(frames % 50));
    glRasterPos2i(400, 0);
    Text(GLUT_BITMAP_HELVETICA_12, text);
    glPopMatrix();
    // The prompt box.
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, width, 0, height);
    glColor3f(1, 1, 1);
    // Fixed pixels, centred for a width of 1024: 361 + 302 / 2 = 512.
    Box(GL_QUADS, 361, 360, 302, 47);
    glColor3f(0, 0, 0);
    glLineWidth(4);
    Box(GL_LINE_LOOP, 361, 360, 302, 47);
    glLineWidth(1);
    glRasterPos2i(377, 378);
    Text(GLUT_BITMAP_9_BY_15, "click here and press the 5 key");
    glPopMatrix();
    yAngle += 5;
    glutSwapBuffers();
}

void Reshape(int w, int h) {
    width = w;
    // A height of 0 would divide by zero in the aspect ratio below.
    height = h > 0 ? h : 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, static_cast<double>(width) / height, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
}

// GLUT needs a display callback for the window, but main calls Frame itself, so redraw events draw
// nothing.
void Display() {}

}  // namespace

int main(int argc, char** argv) {
    kind = argc > 1 ? argv[1] : "";
    double seconds = argc > 2 ? std::atof(argv[2]) : 5;
    if (kind != "rendering" && kind != "texture" && kind != "transparent") {
        std::fprintf(stderr, "usage: %s rendering|texture|transparent [seconds]\n", argv[0]);
        return 2;
    }
    textured = kind != "rendering";
    // GLUT gets an argument list of its own and never sees this program's arguments.
    int one = 1;
    char name[] = "cube3d_plain";
    char* args[] = {name, nullptr};
    glutInit(&one, args);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(1024, 768);
    glutCreateWindow("cube3d plain");
    glutDisplayFunc(Display);
    glutReshapeFunc(Reshape);
    glutFullScreen();

    srandom(1);
    noisetexture::Levels levels = noisetexture::ComputeLevels();
    // Each textured side's picture, built in the windows' order so that
    // the top one is bound last (its filters are the ones the first frame
    // sets); the rendering scene has one texture.
    const struct {
        int side;
        noisetexture::Face face;
    } builds[] = {{4, noisetexture::Face::front},
                  {2, noisetexture::Face::back},
                  {3, noisetexture::Face::right},
                  {5, noisetexture::Face::left},
                  {1, noisetexture::Face::top}};
    for (const auto& build : builds) {
        // The rendering scene builds only the right side's texture, which stays bound although it
        // is never drawn.
        if (!textured && build.side != 3)
            continue;
        glGenTextures(1, &textures[build.side]);
        glBindTexture(GL_TEXTURE_2D, textures[build.side]);
        std::vector<unsigned char> image = noisetexture::FaceImage(build.face, levels);
        // Builds all the mipmap levels, which the mipmap filter set in Frame needs. The image must
        // hold 128 × 128 × 4 = 65,536 bytes.
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthFunc(kind == "transparent" ? GL_LEQUAL : GL_LESS);
    glShadeModel(GL_SMOOTH);
    const float position[4] = {2, 2, 0, 1}, ambient[4] = {0.1f, 0.1f, 0.1f, 1}, diffuse[4] = {1.2f, 1.2f, 1.2f, 1};
    // The position is transformed by the modelview matrix of this moment, still the identity, so
    // the light stays fixed while the cube turns.
    glLightfv(GL_LIGHT1, GL_POSITION, position);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glEnable(GL_LIGHT1);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Without this, lighting would ignore the colours given by glColor.
    glEnable(GL_COLOR_MATERIAL);
    if (kind == "transparent") {
        // Only this scene blends; in the others the alpha values and Frame's blend function have
        // no effect.
        glEnable(GL_BLEND);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    }

    cube3dbench::Settle();
    auto start = Clock::now();
    while (SecondsSince(start) < seconds) {
        Frame();
        glutMainLoopEvent();
        ++frames;
    }
    // Waits until the queued drawing is done, so that the elapsed time covers every frame counted.
    glFinish();
    double elapsed = SecondsSince(start);
    std::printf("%-12s %dx%d frames %ld in %.2f s: %.1f frames/s\n", ("plain " + kind).c_str(), width, height, frames,
                elapsed, frames / elapsed);
    return 0;
}
