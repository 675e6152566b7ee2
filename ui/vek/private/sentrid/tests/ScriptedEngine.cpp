// A stand-in engine library (libjvri.so) for the tests of the diagnostics
// pages, scripted through files of its working directory, which it reads at
// every call:
//   scriptedengine.xml  <script percentComplete='40' currentComponent='libx.so'
//                        jobState='running' initialize='exception'
//                        throwOn='diagID' throwKind='jvr|std|memory|other'
//                        malformed='1' idFile='id.xml' jobReplies='jobs.txt'
//                        runReply='running|refused' percentSteps='50 100'
//                        idStatus='blocked' jobPercent='100'
//                        testLogFile='log.xml' diagCatalogReply='catalog.xml'
//                        idPause='500'/>
//     percentComplete and currentComponent go into the reply to diagID (a
//     missing percentComplete is left out); percentSteps gives the n-th
//     diagID since these steps were scripted its n-th percentage instead
//     (the last one from then on);
//     idStatus makes the diagID reply carry that status and the text
//     "busy"; idPause makes each diagID pause that many milliseconds
//     (through SleepMS, so a test's sleep hook takes the pause) before it
//     answers; jobState is the currentState of the reply to diagJobStatus,
//     jobPercent its percentComplete (left out when missing), and the reply
//     also holds the script element's children (testResult elements, say); initialize='exception' makes
//     Initialize answer with an exception reply; idFile is the whole reply
//     to diagID; jobReplies holds one reply a line, the n-th for the n-th
//     diagJobStatus (the last one from then on); runReply answers diagRun
//     with a running job or with the scheduler's refusal; throwOn names a
//     command's tag
//     ("Initialize" for Initialize, "*" for every command) that throws the
//     kind given; malformed='1' answers every command with broken XML;
//     testLogFile is the whole reply to diagTestLog (without action).
//     an attribute named by a command's tag and "Reply" (diagErrorLogReply=
//     'errors.xml') names the file whose text is that command's whole reply.
//   scriptedengine.log  every call, one line each: the entry's name, a
//                       blank and its text.
// The command "<event/>" calls the callback with a diagEvent whose text
// content is the description, and then with a text that is no XML. Other
// commands are echoed in an ExecResult reply.
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "xml/XmlObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#define SCRIPTED_API extern "C" __attribute__((visibility("default")))

namespace {

void (*callback)(const char*) = nullptr;
int identifications = 0;  // diagID calls since the steps below were scripted
std::string scriptedSteps;

// The n-th (from 0) of the blank-separated numbers, the last beyond them.
std::string Step(const std::string& steps, int n) {
    std::vector<std::string> numbers;
    std::string::size_type at = 0;
    while ((at = steps.find_first_not_of(' ', at)) != std::string::npos) {
        std::string::size_type end = steps.find(' ', at);
        numbers.push_back(steps.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    if (numbers.empty())
        return "";
    return numbers[std::min<std::size_t>(static_cast<std::size_t>(n), numbers.size() - 1)];
}

XmlObject Script() {
    std::ifstream in("scriptedengine.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.empty() ? XmlObject() : XmlObject(text);
}

void Record(const std::string& entry, const std::string& text) {
    std::ofstream("scriptedengine.log", std::ios::app) << entry << ' ' << text << '\n';
}

char* Copy(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

// The command's tag: the name after the first '<' that opens an element.
std::string TagOf(const std::string& command) {
    std::string::size_type begin = command.find('<');
    while (begin != std::string::npos && command.compare(begin, 2, "<?") == 0)
        begin = command.find('<', begin + 1);
    if (begin == std::string::npos)
        return "";
    std::string::size_type end = command.find_first_of(" />", begin + 1);
    return command.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

std::string ReadText(const std::string& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The reply of the file's line for this call, counted in a file beside it.
std::string NextJobReply(const std::string& file) {
    std::string counter = file + ".count";
    unsigned calls = 0;
    std::ifstream(counter) >> calls;
    std::ofstream(counter) << calls + 1;
    std::ifstream in(file);
    std::string line, reply;
    for (unsigned n = 0; n <= calls && std::getline(in, line); ++n)
        reply = line;
    return reply;
}

void ThrowWhenScripted(const XmlObject& script, const std::string& name) {
    std::string on = script.GetAttributeValue("throwOn");
    if (on.empty() || (on != "*" && on != name))
        return;
    std::string kind = script.GetAttributeValue("throwKind");
    if (kind == "jvr")
        throw JvrError("Engine failure <b>bold</b>", "<script>alert(1)</script><!.ProductName>");
    if (kind == "std")
        throw std::runtime_error("engine broke: <script>alert(2)</script>");
    if (kind == "memory")
        throw std::bad_alloc();
    throw 42;
}

}  // namespace

SCRIPTED_API char* Initialize(const char* settings) {
    XmlObject script = Script();
    Record("Initialize", settings ? settings : "");
    ThrowWhenScripted(script, "Initialize");
    if (script.GetAttributeValue("initialize") == "exception")
        return Copy("<diagOutput type='Exception' language='en'>engine refused &lt;i&gt;start&lt;/i&gt;</diagOutput>");
    return Copy("<diagOutput type='InitResult'/>");
}

SCRIPTED_API char* Execute(const char* commandText) {
    XmlObject script = Script();
    std::string command = commandText ? commandText : "";
    Record("Execute", command);
    std::string tag = TagOf(command);
    ThrowWhenScripted(script, tag);
    if (script.GetAttributeValue("malformed") == "1")
        return Copy("<broken");
    if (tag == "diagID" && script.FindAttribute("idFile"))
        return Copy(ReadText(script.GetAttributeValue("idFile")));
    if (tag == "diagTestLog" && script.FindAttribute("testLogFile") && command.find("action") == std::string::npos)
        return Copy(ReadText(script.GetAttributeValue("testLogFile")));
    if (script.FindAttribute(tag + "Reply"))
        return Copy(ReadText(script.GetAttributeValue(tag + "Reply")));
    if (tag == "diagJobStatus" && script.FindAttribute("jobReplies"))
        return Copy(NextJobReply(script.GetAttributeValue("jobReplies")));
    if (tag == "diagRun" && script.GetAttributeValue("runReply") == "running")
        return Copy("<diagOutput type='jobStatus' currentState='running' percentComplete='0'/>");
    if (tag == "diagRun" && script.GetAttributeValue("runReply") == "refused")
        return Copy("<diagOutput type='Exception'>The scheduler is running other tests.</diagOutput>");
    if (tag == "diagID") {
        SleepMS(static_cast<short>(std::atoi(script.GetAttributeValue("idPause", "0").c_str())));
        std::string reply = "<diagOutput type='idResult'";
        const XmlAttribute* steps = script.FindAttribute("percentSteps");
        if (steps && steps->GetValue() != scriptedSteps) {
            scriptedSteps = steps->GetValue();
            identifications = 0;
        }
        int n = identifications++;
        if (steps)
            reply += " percentComplete='" + Step(steps->GetValue(), n) + "'";
        else if (const XmlAttribute* percent = script.FindAttribute("percentComplete"))
            reply += " percentComplete='" + percent->GetValue() + "'";
        std::string status = script.GetAttributeValue("idStatus");
        if (!status.empty())
            reply += " status='" + Escaped(status) + "'";
        reply += " currentComponent='" + Escaped(script.GetAttributeValue("currentComponent")) + "'";
        return Copy(reply + (status.empty() ? "/>" : ">busy</diagOutput>"));
    }
    if (tag == "diagJobStatus") {
        std::string reply = "<diagOutput type='jobStatus' currentState='" +
                            script.GetAttributeValue("jobState", "idle") + "'";
        if (const XmlAttribute* percent = script.FindAttribute("jobPercent"))
            reply += " percentComplete='" + percent->GetValue() + "'";
        reply += ">";
        for (const XmlObject* child = script.BeginObjects(); child != script.EndObjects(); ++child)
            reply += child->GetXmlString();
        return Copy(reply + "</diagOutput>");
    }
    if (tag == "event" && callback) {
        callback("<diagEvent component='scripted' caption='Event' description=''>from the engine</diagEvent>");
        callback("no xml at all");
    }
    return Copy("<diagOutput type='ExecResult'>" + Escaped(command) + "</diagOutput>");
}

SCRIPTED_API void Uninitialize() { Record("Uninitialize", ""); }

SCRIPTED_API void SetCallback(void (*function)(const char*)) {
    callback = function;
    Record("SetCallback", function ? "set" : "null");
}
