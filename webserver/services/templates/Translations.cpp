// Translation files (".fmg"): finding the file of a template or the one a
// markup names, for the request's language, and writing the block of one
// name from it.
#include "webserver/services/templates/BufferedStream.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/http/HttpText.h"
#include "webserver/http/IsapiControlBlock.h"
#include "webserver/core/IsapiReference.h"
#include "webserver/core/PoolText.h"
#include "webserver/os/OSPathRoot.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/core/UserOptions.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Resolves a name to a block of text in a translation file and streams that block to the caller's
// writer. The file comes either from the part of the name after an equals sign or from the
// template's own path, and is looked for below the language's directory. Loose files come first,
// archives after them, and CopyBlock then reads the file found token by token. The result is 0 for
// unusable input, a missing file or a name not met.
HTTPRequest* RequestOf(EXTENSION_CONTROL_BLOCK* ecb) { return ecb ? static_cast<HTTPRequest*>(ecb->ConnID) : nullptr; }

bool BeginsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// A translation file a markup names: below its directory, never above it.
bool SafeFileName(const char* name) { return *name != '\\' && OSRelativePathStaysBelow(name); }

// The part of the template path below its root, or false without a root.
bool RelativeToRoot(EXTENSION_CONTROL_BLOCK* ecb, const char* fileDirectory, const char* templatePath,
                    std::string* relative) {
    std::string path = templatePath ? templatePath : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string portDirectory;
    UserPortDirectoryName(ecb, &portDirectory);
    // Tried in this order, and the first root found in the path wins. With the root
    // "/srv/homepage", "/srv/homepage/en/a.frm" gives "/en/a.frm", so the result keeps its leading
    // slash.
    const std::string roots[] = {fileDirectory ? fileDirectory : "",
                                 std::string(TemplateBaseDirectory(RequestOf(ecb))) + "/homepage", portDirectory};
    for (const std::string& root : roots) {
        const char* at = root.empty() ? nullptr : FindString(path.c_str(), root.c_str(), 1);
        if (at) {
            *relative = at + root.size();
            return true;
        }
    }
    return false;
}

// Writes the block of the name: "<!=" name ">" starts it, "<!/" name ">"
// ends the reading; markers are never written. 1 when a marker of the name
// was met.
int CopyBlock(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const std::string& file, const std::string& name) {
    HTTPRequest* request = RequestOf(ecb);
    StreamGuard in(OpenStream(request, file.c_str(), "rb"));
    int result = 0;
    bool copying = false;
    char token[TokenBufferSize];
    int n;
    while ((n = ReadToken(in.stream, token, sizeof token)) > 0) {
        bool starts = std::strncmp(token, "<!=", 3) == 0;
        bool ends = std::strncmp(token, "<!/", 3) == 0;
        if (!starts && !ends) {
            // Passed as an argument, so that a percent sign in the file is not taken for a format.
            if (copying)
                writer(ecb, "%s", token);
            continue;
        }
        // Three characters open a marker and one closes it: "<!=title>" has 9, which leaves 5 for
        // the name. Markers of other names are skipped without changing the copying, so a block
        // runs on across them to its own end marker or the end of the file.
        if (n < 4 || static_cast<size_t>(n - 4) != name.size() ||
            strncasecmp(token + 3, name.c_str(), name.size()) != 0)
            continue;
        result = 1;
        if (ends)
            break;
        copying = true;
    }
    return result;
}

}  // namespace

int LookUpTranslation(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const char* fileDirectory,
                      const char* templatePath, const char* extensionName, const char* name) {
    HTTPRequest* request = RequestOf(ecb);
    // The language becomes a directory name in the paths below, so it is checked before they are
    // built.
    if (!writer || !request || !name || !ValidLanguageCode(request->Language))
        return 0;
    std::string wanted = name, relative, extension;
    const char* equals = std::strchr(name, '=');
    // "title=common/buttons" asks for the block "title" of "/common/buttons.fmg", under the
    // extension the caller names. Without an equals sign the request's extension and the
    // template's path decide.
    if (equals) {
        if (!SafeFileName(equals + 1))
            return 0;
        wanted.assign(name, static_cast<size_t>(equals - name));
        relative = std::string("/") + (equals + 1);
        extension = extensionName ? extensionName : "";
    } else {
        if (request->Extension && std::strlen(request->Extension->Name) > 1)
            extension = request->Extension->Name;
        if (!RelativeToRoot(ecb, fileDirectory, templatePath, &relative))
            return 0;
    }
    std::string language = std::string("/") + request->Language;
    // The language is put in front again below, so it must not stay here: "/en/a.frm" becomes
    // "/a.frm" and then "/a.fmg".
    if (BeginsWithNoCase(relative, language))
        relative.erase(0, language.size());
    if (equals) {
        relative += ".fmg";
    } else if (relative.size() >= 4 && strcasecmp(relative.c_str() + relative.size() - 4, ".frm") == 0) {
        relative.erase(relative.size() - 4);
        relative += ".fmg";
    }

    std::string homePage = std::string(TemplateBaseDirectory(request)) + "/homepage";
    std::string directory = fileDirectory ? fileDirectory : "";
    std::string file;
    // Only the path below the home page holds the extension; below the caller's directory the
    // relative path follows the language directly.
    CheckFileBelow(request, homePage, homePage + language + extension + relative, &file, nullptr, nullptr);
    if (!directory.empty())
        CheckFileBelow(request, directory, directory + language + relative, &file, nullptr, nullptr);
    if (file.empty()) {
        std::string archiveName = extension.size() <= 1 ? "/" + extension : extension;
        std::vector<std::string> archives = HomePageArchives(request->ws, archiveName);
        // Both directories are tried for one archive before the next, and the first find ends the
        // search.
        for (size_t n = 0; n < archives.size() && file.empty(); ++n) {
            CheckFileBelow(request, homePage, homePage + language + extension + "/" + archives[n], &file,
                           relative.c_str(), archiveName.c_str());
            if (!directory.empty())
                CheckFileBelow(request, directory, directory + language + "/" + archives[n], &file, relative.c_str(),
                               archiveName.c_str());
        }
    }
    if (file.empty())
        return 0;
    return CopyBlock(ecb, writer, file, wanted);
}
