// The engine's scheduler inside the test program, hosting the real sample
// component (and the misbehaving one), loaded with dlopen from a scratch
// directory as the engine loads them. Commands go through the engine's
// command table, as Execute sends them.
#pragma once

#include "ai/DiagConfig.h"
#include "xml/DynamicLib.h"
#include "ai/EngineCommands.h"
#include "ai/tests/EngineTestSupport.h"
#include "ai/JobStatusStore.h"
#include "ai/Scheduler.h"
#include "ai/TCAgent.h"
#include "ai/TCCallback.h"
#include "xml/Translator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class SchedulerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::LinkEngineFiles(scratch, false, true);
        here = std::make_unique<enginetest::WorkingDirectory>(scratch.path);
        enginetest::WriteText("diagconfig.xml",
                              "<diagConfig><logDirectory name='logs/'/><tc name='libchecksample.so' load='1'/>"
                              "<tc name='libcheckbroken.so' load='1'/></diagConfig>");
        std::filesystem::create_directory("logs");
        SetStatusUpdateHandler([](XmlObject& update) { AIScheduler.StatusUpdateEvent(update); });
        SetPromptAbandonCheck([] { return AIScheduler.PromptsAbandoned(); });
        TranslatorInitialize("en");
        XmlObject settings("<diagConfig language='en'/>");
        TCLoader::LoadTCs(TCList, settings);
        for (TCAgent* agent : TCList) {
            agent->Initialize("<diagConfig language='en' component='" + GetLibName(agent->GetFileName().c_str()) +
                              "' debugEnabled='0' factoryEnabled='0' />");
            agent->ExecuteXMLCommand("<ID/>");
        }
    }

    void TearDown() override {
        AIScheduler.StopJobAndWait();
        unsetenv("FACTORY");
        for (TCAgent* agent : TCList)
            delete agent;
        TCList.clear();
        here.reset();
    }

public:
    // One command, as Execute dispatches it (ExecuteForAdministrator for
    // the administrator).
    static std::string Run(const std::string& text, CommandCaller caller = CommandCaller::Anyone) {
        XmlObject command(text);
        CommandHandler handler = FindCommandHandler(command);
        return handler ? handler(command, caller) : "";
    }

    static XmlObject JobStatus() { return XmlObject(Run("<diagJobStatus/>")); }
    static XmlObject ThreadStatus() { return XmlObject(Run("<diagStatus/>")); }

    static std::string State(const XmlObject& element) { return element.GetAttributeValue("CurrentState", "?"); }

    // A runTest of the sample component, with retries off.
    static std::string Sample(const std::string& device, const std::string& test, const std::string& more = "") {
        return "<runTest component='libchecksample.so' device='" + device + "' test='" + test + "' retries='0' " +
               more + "/>";
    }

    // The job status once the job has given the scheduler back.
    static XmlObject WaitForJobEnd(int timeoutMs = 60000) {
        EXPECT_TRUE(enginetest::WaitUntil([] { return !AIScheduler.JobActive(); }, timeoutMs));
        return JobStatus();
    }

    // The job-status entry of a test on a device.
    static const XmlObject* Entry(const XmlObject& status, const std::string& device, const std::string& test) {
        for (const XmlObject* entry : enginetest::Children(status, "diagUpdate"))
            if (entry->GetAttributeValue("device", "") == device && entry->GetAttributeValue("test", "") == test)
                return entry;
        return nullptr;
    }

    static std::string EntryState(const std::string& device, const std::string& test) {
        XmlObject status = JobStatus();
        const XmlObject* entry = Entry(status, device, test);
        return entry ? State(*entry) : "";
    }

protected:
    ScratchDir scratch;
    std::unique_ptr<enginetest::WorkingDirectory> here;
};
