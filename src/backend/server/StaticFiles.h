#pragma once
#include <filesystem>
#include <string>

namespace httplib {
class Server;
}

// Serves a built browser page (scripts/web.sh's build/web) next to the API: GET of
// the folder's regular files, "/" as index.html, with their content types. Names
// that carry a content hash ("callbreak.3f2a9c1e.js") may be kept for a year; the
// rest is checked again on every load. A file's precompressed "<name>.gz" is sent
// to clients that accept gzip. Paths outside the folder, hidden names and anything
// that is not a plain file answer 404.
class StaticFiles {
public:
    // Adds the route; false with a reason when the folder has no index.html.
    static bool Mount(httplib::Server& server, const std::filesystem::path& folder, std::string& why);
    // The file a request path names inside the folder; empty when it names none.
    static std::filesystem::path Resolve(const std::filesystem::path& folder, const std::string& path);
    static std::string ContentType(const std::filesystem::path& file);
    static bool IsHashedName(const std::string& name);
};
