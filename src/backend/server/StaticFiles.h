#pragma once
#include <filesystem>
#include <string>
#include <vector>

class HttpServer;

// Serves a built browser page (scripts/web.sh's build/web) next to the API: GET of
// the folder's regular files, "/" as index.html, with their content types. Names
// that carry a content hash ("callbreak.3f2a9c1e.js") may be kept for a year; the
// rest is checked again on every load. A file's precompressed "<name>.br" or
// "<name>.gz" is sent as it is stored to clients that accept Brotli or gzip (Brotli
// first); nothing is compressed on the fly.
// Every path component is opened without following links (the stored copies too), so
// links, paths outside the folder, hidden names and anything that is not a plain
// file answer 404. One byte range is served (206); a list of ranges gets the
// whole file.
class StaticFiles {
public:
    // Adds the route; false with a reason when the folder has no index.html.
    static bool Mount(HttpServer& server, const std::filesystem::path& folder, std::string& why);
    // The path components a request path names inside the folder; empty when it
    // names none (hidden names, "..", odd characters).
    static std::vector<std::string> Segments(const std::string& path);
    static std::string ContentType(const std::filesystem::path& file);
    static bool IsHashedName(const std::string& name);
};
