// The shared 3D window: set-up, render pass, overlay, frame rate, resize.
#include "tc/video/Cube3DWindow.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cstdio>
#include <ctime>

namespace cube3d {

namespace {

// Runs the common life of a rotating-cube window. The set-up hangs on the background-colour query,
// because a GL context is current by then; it builds textures first and stops if that fails. After
// that the timer and the redraw both go through the same render pass, which applies the switches,
// draws cube and overlay, then advances the angles and the frame rate. Passes share GL state, so
// each one sets again what the overlay or the prompt box changed.
const int ratePasses = 50;
const int timerMs = 20;

}  // namespace

const float Light_Position[4] = {2.0f, 2.0f, 0.0f, 1.0f};
const float Light_Ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
const float Light_Diffuse[4] = {1.2f, 1.2f, 1.2f, 1.0f};

ClockReading MonotonicClock() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ClockReading reading;
    reading.seconds = static_cast<long>(now.tv_sec);
    // Cuts to whole milliseconds: 1999999 ns counts as 1.
    reading.milliseconds = now.tv_nsec / 1000000;
    return reading;
}

void FrameRateStep(FrameRateMarks& marks, int& passes, float& rate, FrameClock clock) {
    if (!marks.started) {
        ClockReading start = clock();
        marks.startSecond = start.seconds;
        marks.lastMark = start.milliseconds;
        marks.started = true;
    }
    if (++passes < ratePasses)
        return;
    ClockReading reading = clock();
    // Started at 10 s 250 ms, the mark is 250. If the 50th pass comes at 11 s 250 ms, now is 1250,
    // elapsed is 1.0 and the rate 50. Counting from the start second keeps the difference right
    // across second changes.
    long now = (reading.seconds - marks.startSecond) * 1000 + reading.milliseconds;
    float elapsed = static_cast<float>(now - marks.lastMark) / 1000.0f;
    marks.lastMark = now;
    if (elapsed > 0)
        rate = ratePasses / elapsed;
    passes = 0;
}

void SendFace(const Face& face) {
    glNormal3fv(face.normal);
    for (const Vertex& vertex : face.vertices) {
        if (vertex.colored)
            glColor4fv(vertex.color);
        glTexCoord2fv(vertex.tex);
        // The position goes last, because glVertex emits the vertex with the normal, colour and
        // texture coordinate current at that moment.
        glVertex3fv(vertex.position);
    }
}

int BuildMipmaps(const unsigned char* image) {
    return gluBuild2DMipmaps(GL_TEXTURE_2D, 4, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, image);
}

MipmapBuilder mipmapBuilder = BuildMipmaps;

Cube3DGlutTest::Cube3DGlutTest() = default;
Cube3DGlutTest::~Cube3DGlutTest() = default;

int Cube3DGlutTest::GetInitTimeout() { return timerMs; }

const char* Cube3DGlutTest::GetInitSplashText() { return ""; }

void Cube3DGlutTest::GetInitBackgroundColor(gluttest::fcolor& color) {
    color = gluttest::fcolor(0, 0, 0);
    // OpenWindow asks for the colour after creating the window; called any earlier, the GL calls
    // in here would have no context.
    ourInit(600, 600);
}

bool Cube3DGlutTest::UploadTexture(const unsigned char* image) {
    int result = mipmapBuilder(image);
    if (result == 0)
        return true;
    const GLubyte* text = gluErrorString(static_cast<GLenum>(result));
    std::fprintf(stderr, "GLULib%s\n", text ? reinterpret_cast<const char*>(text) : "");
    // The window is already ending when false is returned, so the caller must stop its set-up.
    EndTest(false);
    return false;
}

void Cube3DGlutTest::ourInit(int w, int h) {
    if (!ourBuildTextures())
        return;
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glShadeModel(GL_SMOOTH);
    // Leaves the model-view matrix current. GL transforms a light's position by that matrix when
    // it is set, so the light stays fixed to the viewer while the cube turns.
    cbResizeScene(w, h);
    glLightfv(GL_LIGHT1, GL_POSITION, Light_Position);
    glLightfv(GL_LIGHT1, GL_AMBIENT, Light_Ambient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, Light_Diffuse);
    glEnable(GL_LIGHT1);
    // Chosen before the enable below, so that the current colour never drives material properties
    // under GL's default mode.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    ExtraInit();
    FullScreen();
}

// Needed in each pass, since the overlay turns texturing, lighting and depth testing off.
void Cube3DGlutTest::ApplySwitches() {
    if (texturingSwitch)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    if (lightingSwitch)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    glBlendFunc(GL_SRC_ALPHA, additiveBlendSwitch ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    if (depthOffSwitch)
        glDisable(GL_DEPTH_TEST);
    else
        glEnable(GL_DEPTH_TEST);
    // Filters belong to the bound texture, not to the context, so they reach just the one bound
    // here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    smoothFilterSwitch ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, smoothFilterSwitch ? GL_LINEAR : GL_NEAREST);
}

// The bar along the top with the digit and the frame rate, in scene
// pixels. The projection stays current afterwards, which the framework's
// prompt box draws in.
void Cube3DGlutTest::DrawOverlay() {
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, sceneWidth, 0, sceneHeight, -1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // Goes into the projection matrix, so later coordinates count from the bar's corner: in a
    // scene 600 high the bar spans y 584 to 598.
    glTranslatef(6.0f, static_cast<float>(sceneHeight - 14), 0.0f);
    glColor4f(0.2f, 0.2f, 0.2f, 0.75f);
    glBegin(GL_QUADS);
    glVertex2f(0, -2);
    glVertex2f(0, 12);
    glVertex2f(540, 12);
    glVertex2f(540, -2);
    glEnd();
    glColor4f(0.9f, 0.2f, 0.2f, 0.75f);
    char text[64];
    std::snprintf(text, sizeof text, "%c", '0' + randomnum);
    glRasterPos2i(6, 0);
    ourPrintString(GLUT_BITMAP_HELVETICA_18, text);
    std::snprintf(text, sizeof text, "FPS: %5.1f  F: %2d", static_cast<double>(frameRate), passCounter);
    glRasterPos2i(400, 0);
    ourPrintString(GLUT_BITMAP_HELVETICA_12, text);
    glPopMatrix();
}

void Cube3DGlutTest::cbRenderScene() {
    ApplySwitches();
    // The previous pass left the projection matrix current.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, distance);
    glRotatef(xAngle, 1.0f, 0.0f, 0.0f);
    glRotatef(yAngle, 0.0f, 1.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawCube();
    DrawOverlay();
    xAngle += xStep;
    yAngle += yStep;
    // Runs after the overlay, which therefore shows the counter and rate as they were before this
    // pass.
    ourDoFPS();
    if (RaiseAfterEveryPass())
        glutPopWindow();
}

void Cube3DGlutTest::ourDoFPS() { FrameRateStep(Marks(), passCounter, frameRate, MonotonicClock); }

void Cube3DGlutTest::ourPrintString(void* font, const char* text) {
    for (const char* c = text; *c; ++c)
        glutBitmapCharacter(font, *c);
}

void Cube3DGlutTest::cbResizeScene(int w, int h) {
    // The aspect ratio below divides by the height.
    if (h == 0)
        h = 1;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(w) / h, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    sceneWidth = w;
    sceneHeight = h;
    FullScreen();
    glutPostRedisplay();
}

void Cube3DGlutTest::DisplayFunc() {
    cbRenderScene();
    if (!RaiseAfterEveryPass())
        glutPopWindow();
}

void Cube3DGlutTest::ReshapeFunc(int width, int height) {
    if (FullScreenBeforeResize())
        FullScreen();
    cbResizeScene(width, height);
}

bool Cube3DGlutTest::TimerFunc() {
    // Buffers are swapped in statDisplayFunc, so this pass advances angle and counter, and the
    // redraw's pass is the one swapped in.
    Animate();
    glutPostRedisplay();
    return true;
}

}  // namespace cube3d
