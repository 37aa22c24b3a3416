#include "StaticFiles.h"

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace {
bool SafeSegment(const std::string& s) {
    if (s.empty() || s[0] == '.') return false;  // no "..", no hidden files
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

bool ReadWhole(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool AcceptsGzip(const httplib::Request& req) {
    const std::string accept = req.get_header_value("Accept-Encoding");
    return accept.find("gzip") != std::string::npos;
}
}  // namespace

std::filesystem::path StaticFiles::Resolve(const std::filesystem::path& folder, const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::filesystem::path file = folder;
    std::string rest = path.substr(1);
    if (rest.empty()) rest = "index.html";
    size_t at = 0;
    while (at <= rest.size()) {
        const size_t slash = rest.find('/', at);
        const std::string segment = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!SafeSegment(segment)) return {};
        file /= segment;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    std::error_code ec;
    // A plain file, not a link that could lead out of the folder.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return {};
    return file;
}

std::string StaticFiles::ContentType(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".wasm") return "application/wasm";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool StaticFiles::IsHashedName(const std::string& name) {
    // <stem>.<8 or more hex digits>.<extension>
    const size_t last = name.rfind('.');
    if (last == std::string::npos || last == 0) return false;
    const size_t prev = name.rfind('.', last - 1);
    if (prev == std::string::npos) return false;
    const std::string hash = name.substr(prev + 1, last - prev - 1);
    if (hash.size() < 8) return false;
    for (unsigned char c : hash)
        if (!std::isxdigit(c)) return false;
    return true;
}

bool StaticFiles::Mount(httplib::Server& server, const std::filesystem::path& folder, std::string& why) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::absolute(folder, ec);
    if (ec || !std::filesystem::is_regular_file(root / "index.html", ec)) {
        why = "no index.html in " + folder.string() + " (build it with scripts/web.sh)";
        return false;
    }
    server.Get(R"(/(?!v1/|v1$|metrics$).*)", [root](const httplib::Request& req, httplib::Response& res) {
        const std::filesystem::path file = Resolve(root, req.path);
        std::string body;
        if (file.empty() || !ReadWhole(file, body)) {
            res.status = 404;
            res.set_content(R"({"error":"NotFound","message":"No such file"})", "application/json");
            return;
        }
        res.set_header("Cache-Control",
                       IsHashedName(file.filename().string()) ? "public, max-age=31536000, immutable" : "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Vary", "Accept-Encoding");
        std::string packed;
        if (AcceptsGzip(req) && ReadWhole(file.string() + ".gz", packed)) {
            res.set_header("Content-Encoding", "gzip");
            body = std::move(packed);
        }
        res.set_content(std::move(body), ContentType(file));
    });
    return true;
}
