// Setting and putting back the local access keys of the web server's
// generated settings file.
#include "ui/vek/private/sentrid/daemon/LocalAccessKeys.h"

#include "platform/jvrcommon/base/LocalConfig.h"
#include "webserver/os/OSFiles.h"

namespace {

// Each setter swaps one key of this section and hands back the value it replaced, so a caller
// restores the old state by passing that result to the same setter.
const char* const Section = "WEXDConfiguration";

std::string SettingsFile() {
    char base[512];
    OSGetBaseDirectory(base, sizeof base);
    return std::string(base) + "/homepage/tzkwexdx.ini";
}

std::string SetKey(const char* key, const std::string& text) {
    std::string file = SettingsFile();
    std::string old = GetLocalConfigString(file, Section, key, "");
    // Empty matches the default read above, so passing back the result for a key that was absent
    // deletes it again.
    if (text.empty())
        DeleteLocalConfigString(file, Section, key);
    else
        WriteLocalConfigString(Section, key, text, file);
    return old;
}

}  // namespace

std::string SetLocalAccessEnabled(const std::string& text) { return SetKey("LocalAccessEnabled", text); }

std::string SetLocalAccessType(const std::string& text) { return SetKey("LocalAccessType", text); }
