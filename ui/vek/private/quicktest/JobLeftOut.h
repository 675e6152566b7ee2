// The devices a test page left out of the job it started, kept with that
// job's caption and tests, so that the status line of the job says they
// were not tested.
#pragma once

#include "xml/XmlObject.h"

#include <cstddef>

// Keeps the number of devices the page left out of the diagRun it submits
// (0: none, or a selection of one device), in place of what was kept
// before.
void RememberDevicesLeftOut(const XmlObject& run, std::size_t devices);

// The devices left out of the job of the engine's job status: the kept
// number when the status is of a job with the kept run's caption and its
// tests in order (the engine's rows carry each runTest's device, test and
// component); 0 for every other job.
std::size_t DevicesLeftOut(const XmlObject& jobStatus);
