// Resolving a path's "." and ".." parts and comparing it with its root.
#include "webserver/os/OSPathRoot.h"

#include <filesystem>

namespace {

// The path resolved by its text, without a separator at its end.
std::string Resolved(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

}  // namespace

bool OSPathWithinRoot(const std::string& path, const std::string& root) {
    if (root.empty() || path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::string resolvedRoot = Resolved(root), resolvedPath = Resolved(path);
    if (resolvedPath == resolvedRoot)
        return true;
    if (resolvedRoot == "/")
        return resolvedPath.size() > 1 && resolvedPath[0] == '/';
    return resolvedPath.compare(0, resolvedRoot.size(), resolvedRoot) == 0 &&
           resolvedPath.size() > resolvedRoot.size() && resolvedPath[resolvedRoot.size()] == '/';
}
