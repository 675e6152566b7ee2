// Marks the survey functions that the engine library exports by name.
#pragma once

#define SURVEY_EXPORT __attribute__((visibility("default")))
