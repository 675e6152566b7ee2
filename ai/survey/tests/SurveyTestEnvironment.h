// The settings every survey test runs under: the survey directory in a
// scratch directory, the fixture machine profile, a fixed time zone, no
// boot-CD or factory settings, and two loaded components.
#pragma once

#include "testsupport/ScratchDir.h"
#include "ai/survey/SurveySettings.h"
#include "ai/survey/tests/SurveyTestSupport.h"

#include <gtest/gtest.h>

class SurveyTestEnvironment : public ::testing::Test {
protected:
    SurveyTestEnvironment()
        : machine("SENTRID_MACHINE", FixturePath("machine")),
          state("SENTRID_STATE_DIR", dir.File("state")),
          quillon("QUILLON", std::nullopt),
          bootCd("SENTRID_CD", std::nullopt),
          factory("FACTORY", std::nullopt) {
        SetSurveyDirectory(dir.path);
        SetSurveyComponentSource([] {
            return std::vector<SurveyComponentFile>{{"libcheckgfx.so", "3/14/2023"},
                                                    {"libcheckbay.so", "Date Unavailable"}};
        });
    }
    ~SurveyTestEnvironment() override {
        SetSurveyDirectory(".");
        SetSurveyComponentSource(nullptr);
    }

    ScratchDir dir;
    FixedTimeZone zone;
    ScopedEnv machine;
    ScopedEnv state;
    ScopedEnv quillon;
    ScopedEnv bootCd;
    ScopedEnv factory;
};
