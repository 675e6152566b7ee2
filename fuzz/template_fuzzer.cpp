// Feeds arbitrary templates to the page-template engine in a scratch base
// directory: the input is split at "\x01" into the template, the request's
// query, an included file "inc.frm", a translation file "ENG/page.fmg" and
// form tags ("name=value"). The tag table's handlers echo their argument,
// wrap it in "<" and ">" (so tag output makes markup), name themselves, or
// write much. After each page the request's end must leave no file in the
// user cache and no stream.
#include "webserver/services/templates/BufferedStream.h"
#include "fuzz/FuzzParts.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/services/templates/PageTemplates.h"
#include "testsupport/webserver/TemplateRequest.h"
#include "webserver/core/WorkingSet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string TagArgument(EXTENSION_CONTROL_BLOCK* ecb) {
    char* argument = nullptr;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_GET_FORM_VALUE, nullptr, nullptr,
                               reinterpret_cast<uint32_t*>(&argument));
    return argument ? argument : "";
}

int Echo(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", TagArgument(ecb).c_str()), 1; }
int Wrap(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return writer(ecb, "<%s>", TagArgument(ecb).c_str()), 2;
}
int Self(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return writer(ecb, "%s", "x<!.Self>"), 0; }
int Big(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return writer(ecb, "%s", std::string(9000, 'b').c_str()), 0;
}

const TagEntry table[] = {
    {"Echo", Echo}, {"EchoToo", Echo}, {"Wrap", Wrap}, {"Self", Self}, {"Big", Big}, {nullptr, nullptr},
};

std::string root;
std::string files;
TemplateRequest* t = nullptr;

int CountFile(const char*, const struct stat*, int type, struct FTW*) { return type == FTW_F ? 1 : 0; }

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Remote lookups of unknown extensions go to port 2301 of the loopback:
    // in a network namespace of its own nothing answers there. Root makes
    // one directly, anybody else inside a user namespace; without one the
    // fuzzer does not run (exit code 77), as its lookups could reach a
    // live local server.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "template_fuzzer: no network namespace of its own; not running\n");
        std::exit(77);
    }
    char pattern[] = "/tmp/template-fuzz-XXXXXX";
    root = mkdtemp(pattern);
    files = root + "/files";
    mkdir((root + "/base").c_str(), 0755);
    mkdir(files.c_str(), 0755);
    mkdir((files + "/ENG").c_str(), 0755);
    t = new TemplateRequest(root + "/base", files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = FuzzParts(data, size, 4);
    Write(files + "/page.frm", parts[0]);
    Write(files + "/inc.frm", parts[2]);
    Write(files + "/ENG/page.fmg", parts[3]);
    t->Begin(parts[1]);
    for (size_t n = 4; n < parts.size(); ++n) {
        size_t equals = parts[n].find('=');
        t->SetFormTag(parts[n].substr(0, equals).c_str(),
                      equals == std::string::npos ? "" : parts[n].c_str() + equals + 1);
    }
    t->Expand(files + "/page.frm", table);
    t->Expand(files + "/page.htm", table, HSE_REQ_SEND_GENERIC_FORM, 1);
    if (t->request->TagStream || t->request->FormStack)
        std::abort();
    t->End();
    if (nftw((root + "/base").c_str(), CountFile, 8, FTW_PHYS) != 0 || t->set.ws->Streams)
        std::abort();
    return 0;
}
