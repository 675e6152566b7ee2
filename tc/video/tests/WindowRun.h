// A test window run on the test X server with an operator beside it: the
// test thread blocks in the window (GlutStart, or a test's run) while the
// operator, on a thread of its own with its own X connection, finds the
// window and acts on it. When the operator fails (no window came, an
// assertion failed) it raises the abort flag, which the window polls as its
// cancel request, so a failed test never leaves a window waiting.
#pragma once

#include "GlutTest.h"
#include "XTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace videotest {

// Digits drawn with GLUT's 9 × 15 font: the reference glyphs.
const int glyphWidth = 9;
const int glyphBelow = 4;   // rows below the baseline a glyph cell takes
const int glyphHeight = 16;

class Operator {
public:
    // Runs `act` on the operator thread while `block` runs here; true when
    // the operator finished without raising the abort flag. A block still
    // running a minute after the operator finished is aborted too: the
    // window never saw what the operator did, and the test fails instead
    // of waiting for ever.
    bool Run(const std::function<void()>& block, const std::function<void(XSession&)>& act) {
        abort.store(false);
        blockDone.store(false);
        std::thread side([&] {
            try {
                XSession session;
                act(session);
            } catch (const std::exception& error) {
                Abort(error.what());
                return;
            }
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!blockDone.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!blockDone.load())
                Abort("the run did not end after the operator finished");
        });
        block();
        blockDone.store(true);
        side.join();
        if (!failure.empty())
            ADD_FAILURE() << "operator: " << failure;
        return failure.empty();
    }
    // The cancel request the window polls.
    std::function<bool()> CancelCheck() {
        return [this] { return abort.load(); };
    }
    // Fails the operator (and so closes the window) unless `condition`.
    static void Require(bool condition, const std::string& what) {
        if (!condition)
            throw std::runtime_error(what);
    }

    // Also called when the operator aborts, for runs whose window polls a
    // cancel request of its own (a test's run).
    std::function<void()> onAbort;
    std::atomic<bool> abort{false};
    std::string failure;

private:
    void Abort(const std::string& what) {
        failure = what;
        abort.store(true);
        if (onAbort)
            onAbort();
    }
    std::atomic<bool> blockDone{false};
};

// The cell of a glyph whose baseline starts at (x, y): black pixels as a
// bit string, row by row.
inline std::string GlyphCell(const Screenshot& shot, int x, int y) {
    std::string cell;
    for (int row = y - glyphBelow; row < y - glyphBelow + glyphHeight; ++row)
        for (int column = x; column < x + glyphWidth; ++column)
            cell += shot.At(column, row) == 0 ? '1' : '0';
    return cell;
}

// The cells of the ten digits drawn in a row from the baseline start (x, y).
inline std::vector<std::string> DigitCells(const Screenshot& shot, int x, int y) {
    std::vector<std::string> cells;
    for (int k = 0; k < 10; ++k)
        cells.push_back(GlyphCell(shot, x + glyphWidth * k, y));
    return cells;
}

// The digit of the prompt box at the centre of a 1024 × 768 screen, against
// the reference cells of the ten digits; -1 when none reads.
inline int ShownDigit(const Screenshot& shot, const std::vector<std::string>& glyphs) {
    std::string cell = GlyphCell(shot, 377 + 25 * glyphWidth, 378);
    for (int k = 0; k < static_cast<int>(glyphs.size()); ++k)
        if (cell == glyphs[k])
            return k;
    return -1;
}

}  // namespace videotest
