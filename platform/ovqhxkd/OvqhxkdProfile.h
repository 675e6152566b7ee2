// The memory-test driver of a simulated machine, as its profile file
// "ovqhxkd.xml" describes it (platform/machines/README.md): whether the
// driver is there, the window of physical memory it tests and the faults it
// shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A bit of memory that always reads `value`, whatever was written.
struct StuckBitFault {
    uint64_t byteAddress;  // physical byte address, inside the window
    unsigned bit;          // 0 to 7 within that byte
    bool value;
};

// A bit of the graphics controller's memory that always reads `value`;
// `byteOffset` counts from the start of that memory.
struct VideoStuckBitFault {
    uint64_t byteOffset;
    unsigned bit;  // 0 to 7 within that byte
    bool value;
};

// A corrected memory error that a test run meets when it reaches `percent`
// of its work, on memory module `module` of board `board`.
struct CorrectedErrorFault {
    unsigned percent;  // 0 to 100
    int board;
    int module;
};

struct OvqhxkdProfile {
    bool present = false;
    // The window of physical memory the driver tests, in K; start and size
    // are whole 2,048-K chunks and the window ends at or below 2^32 K.
    uint32_t windowStartK = 0;
    uint32_t windowSizeK = 0;
    bool pae = false;
    // The driver takes every request but never processes one.
    bool neverProcessed = false;
    std::vector<StuckBitFault> stuckBits;
    std::vector<CorrectedErrorFault> correctedErrors;
    // The graphics controller's memory that the video-memory request tests,
    // in K, and its faults: stuck bits make the test fail; a refusing
    // driver answers the request with an error and leaves the block alone.
    uint32_t videoSizeK = 1024;
    std::vector<VideoStuckBitFault> videoStuckBits;
    bool videoRefused = false;

    uint64_t WindowBeginByte() const { return uint64_t(windowStartK) * 1024; }
    uint64_t WindowEndByte() const { return (uint64_t(windowStartK) + windowSizeK) * 1024; }
};

// Reads the profile file's text; false with a message in `error` when it is
// not a valid description.
bool ParseOvqhxkdProfile(const std::string& text, OvqhxkdProfile& profile, std::string& error);

// The driver of the machine that MachineProfile.h chooses. A profile without
// "ovqhxkd.xml" has no driver; a file that does not parse gives no driver and
// a debug line. On the real machine there is nothing to simulate: no value,
// and the real device node answers.
std::optional<OvqhxkdProfile> MachineOvqhxkdProfile();
