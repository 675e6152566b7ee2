// Resolving a path's "." and ".." parts and comparing it with its root,
// by the text alone and without allocating: each path's parts are kept as
// views of it in a fixed table.
#include "webserver/os/OSPathRoot.h"

#include <cstddef>

namespace {

// More parts than this mark no path of the server's trees: refused.
constexpr size_t PartsMost = 128;

// A path's parts once "." and ".." are resolved; ".." stays only at the
// start of a relative path (above an absolute path's root is its root).
struct ResolvedPath {
    bool absolute = false;
    size_t count = 0;
    std::string_view parts[PartsMost];

    // False when the path has too many parts.
    bool Resolve(std::string_view path) {
        absolute = !path.empty() && path[0] == '/';
        count = 0;
        size_t at = 0;
        while (at < path.size()) {
            size_t end = path.find('/', at);
            if (end == std::string_view::npos)
                end = path.size();
            std::string_view part = path.substr(at, end - at);
            at = end + 1;
            if (part.empty() || part == ".")
                continue;
            if (part == "..") {
                if (count > 0 && parts[count - 1] != "..") {
                    --count;
                    continue;
                }
                if (absolute)
                    continue;
            }
            if (count == PartsMost)
                return false;
            parts[count++] = part;
        }
        return true;
    }
};

}  // namespace

bool OSPathWithinRoot(std::string_view path, std::string_view root) {
    if (root.empty() || path.empty() || path.find('\0') != std::string_view::npos ||
        root.find('\0') != std::string_view::npos)
        return false;
    ResolvedPath resolvedRoot, resolvedPath;
    if (!resolvedRoot.Resolve(root) || !resolvedPath.Resolve(path))
        return false;
    if (resolvedRoot.absolute != resolvedPath.absolute || resolvedPath.count < resolvedRoot.count)
        return false;
    for (size_t n = 0; n < resolvedRoot.count; ++n)
        if (resolvedPath.parts[n] != resolvedRoot.parts[n])
            return false;
    // A part beyond the root's that climbs leaves it (a relative root).
    for (size_t n = resolvedRoot.count; n < resolvedPath.count; ++n)
        if (resolvedPath.parts[n] == "..")
            return false;
    return true;
}

bool OSRelativePathStaysBelow(std::string_view name) {
    return !name.empty() && name[0] != '/' && OSPathWithinRoot(name, ".");
}
