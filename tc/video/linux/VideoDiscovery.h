// Discovery of the video component: one graphics device per display
// controller of the PCI bus, filled from the X server's modes and the probe
// program "gfxsense"; and the pointing devices, from the USB device list or
// the hardware resources, with a PS/2 mouse when nothing else is found.
#pragma once

#include "framework/TestComponent.h"

#include <string>
#include <vector>

class VideoDevice;

// Adds a graphics device per display controller (PCI base class 03).
// Returns an empty text.
std::string VidPciId(TestComponent::DeviceSet& devices);
// The X server's modes and the probe's lines, into the device.
void ProbeVideoHardware(VideoDevice* device);
// The X server's modes at the root depth ("m1024x768x24"), in its order.
void GetXServerInfo(VideoDevice* device);
// Appends the maximal runs of `text` without a delimiter character.
void VidTokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters);
// Applies one line of the probe's output to the device.
void ApplyProbeLine(VideoDevice* device, const std::string& line);
// How long the probe may run before it is stopped, in milliseconds.
int ProbeTimeoutMilliseconds();
void SetProbeTimeoutMilliseconds(int milliseconds);

// Adds the pointing devices. Returns an empty text.
std::string MouseId(TestComponent::DeviceSet& devices);
// The product text (from its thirteenth character, newline included) of
// the first USB device whose product names a mouse; empty when none.
std::string USB_Mouse_Detection_Subroutine();

// The lines of a text as fgets with a buffer of `bufferSize` bytes reads
// them: at most bufferSize - 1 characters each, a newline ending one.
std::vector<std::string> ReadLikeFgets(const std::string& text, std::size_t bufferSize);
