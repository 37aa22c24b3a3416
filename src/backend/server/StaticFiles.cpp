/*
 * Answers requests that reach the server's fallback route with files from one folder, which is
 * kept open as a directory descriptor. A request path is split into checked components, walked
 * from that descriptor one openat at a time, and the file is read whole into memory. If the client
 * accepts a packed copy stored beside it, those bytes replace the body, and a byte range is then
 * cut from whichever body was chosen. A path that is refused, absent or unreadable gets one JSON
 * 404, while a range outside the body gets 416.
 */
#include "StaticFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <system_error>
#include <vector>

#include "HttpServer.h"

namespace {
bool SafeSegment(const std::string& s) {
    if (s.empty() || s[0] == '.') return false;  // no "..", no hidden files
    // The allowed set leaves out slashes, percent signs and NUL, so a segment is always one name
    // and c_str() cannot cut it short. The loop uses unsigned char because isalnum is undefined
    // for negative values.
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(Fd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    // Swapping hands the old descriptor to other, whose destructor closes it. In OpenInside that
    // closes the parent folder as soon as next goes out of scope.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    int Get() const { return fd; }

private:
    int fd;
};

// Opens folder/segments... one component at a time, following no link on the way;
// the last one must be a regular file.
Fd OpenInside(int root, const std::vector<std::string>& segments) {
    // Works on a duplicate, so closing dir never closes the caller's root. segments must not be
    // empty, because back() is called on it below.
    Fd dir(::dup(root));
    if (dir.Get() < 0) return Fd();
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        Fd next(::openat(dir.Get(), segments[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) return Fd();
        dir = std::move(next);
    }
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the S_ISREG test
    // then turns such a file away.
    Fd file(::openat(dir.Get(), segments.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    return file;
}

// Reads from the descriptor's current position, so it needs a freshly opened file. On false, out
// may hold part of the content.
bool ReadAll(const Fd& file, std::string& out) {
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0) return false;
    out.clear();
    // The size is only a hint for the allocation; the loop reads until end of file, even if the
    // file has grown or shrunk since.
    out.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(chunk, static_cast<size_t>(n));
    }
}

// Whether Accept-Encoding names the coding (or its alias) with a quality above zero.
bool Accepts(const std::string& accept, const char* coding, const char* alias) {
    size_t at = 0;
    while (at < accept.size()) {
        size_t comma = accept.find(',', at);
        if (comma == std::string::npos) comma = accept.size();
        std::string item = accept.substr(at, comma - at);
        // Moves on before the name is compared, so the continue below cannot loop on the same
        // item.
        at = comma + 1;
        const size_t semi = item.find(';');
        std::string name = item.substr(0, semi);
        while (!name.empty() && name.front() == ' ') name.erase(0, 1);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != coding && (!alias || name != alias)) continue;
        if (semi != std::string::npos) {
            // The first item that matches decides: "gzip;q=0" refuses the coding, "gzip;q=0.5" or
            // a plain "gzip" accepts it.
            const size_t q = item.find("q=", semi);
            if (q != std::string::npos && std::atof(item.c_str() + q + 2) <= 0) return false;
        }
        return true;
    }
    return false;
}

// One byte range "bytes=a-b", "bytes=a-" or "bytes=-n" over size bytes: the first
// and last byte; nullopt for anything else (a list of ranges among them), which
// gets the whole file. unsatisfiable is set for a single range past the end.
std::optional<std::pair<size_t, size_t>> OneRange(const std::string& header, size_t size, bool& unsatisfiable) {
    unsatisfiable = false;
    const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0) return std::nullopt;
    const std::string spec = header.substr(unit.size());
    if (spec.find(',') != std::string::npos) return std::nullopt;
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return std::nullopt;
    auto number = [](const std::string& text, size_t& out) {
        // Eighteen digits always fit in 64 bits, so stoull cannot throw for a number that is too
        // large.
        if (text.empty() || text.size() > 18) return false;
        for (unsigned char c : text)
            if (!std::isdigit(c)) return false;
        out = std::stoull(text);
        return true;
    };
    size_t first = 0, last = 0;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    if (a.empty()) {
        size_t suffix = 0;
        if (!number(b, suffix)) return std::nullopt;
        // "bytes=-0" asks for no bytes and an empty file has none to give; returning here also
        // keeps size - 1 below from wrapping around.
        if (suffix == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        first = suffix >= size ? 0 : size - suffix;
        last = size - 1;
    } else {
        if (!number(a, first)) return std::nullopt;
        if (b.empty()) {
            last = size ? size - 1 : 0;
        } else if (!number(b, last) || last < first) {
            // An end that is not a number or lies before the start, as in "bytes=5-2", makes the
            // header ignored rather than answered with 416.
            return std::nullopt;
        }
        if (first >= size) {
            unsatisfiable = true;
            return std::nullopt;
        }
        last = std::min(last, size - 1);
    }
    return std::make_pair(first, last);
}
}  // namespace

std::vector<std::string> StaticFiles::Segments(const std::string& path) {
    if (path.empty() || path[0] != '/') return {};
    std::string rest = path.substr(1);
    // Only the bare "/" becomes index.html; a deeper path ending in a slash does not.
    if (rest.empty()) rest = "index.html";
    std::vector<std::string> segments;
    size_t at = 0;
    // The <= lets a trailing slash produce one last empty segment, which SafeSegment refuses:
    // "/a/" gives no segments, and so does "/a//b".
    while (at <= rest.size()) {
        const size_t slash = rest.find('/', at);
        const std::string segment = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!SafeSegment(segment)) return {};
        segments.push_back(segment);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return segments;
}

// Goes by the last extension only and is case-sensitive, so ".PNG" falls through to the generic
// type. Mount sends nosniff, so browsers rely on this answer; they compile WebAssembly while
// streaming only if it is application/wasm.
std::string StaticFiles::ContentType(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
    if (ext == ".wasm") return "application/wasm";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".webmanifest") return "application/manifest+json";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".ico") return "image/x-icon";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

bool StaticFiles::IsHashedName(const std::string& name) {
    // <stem>.<8 or more hex digits>.<extension>
    const size_t last = name.rfind('.');
    // A dot at position 0 has nothing before it, and last - 1 would wrap around in the next
    // search.
    if (last == std::string::npos || last == 0) return false;
    const size_t prev = name.rfind('.', last - 1);
    if (prev == std::string::npos) return false;
    // For "callbreak.3f2a9c1e.js" the dots are at 9 and 18, which leaves the eight characters
    // between them. "app.min.js" fails because "min" is too short.
    const std::string hash = name.substr(prev + 1, last - prev - 1);
    if (hash.size() < 8) return false;
    for (unsigned char c : hash)
        if (!std::isxdigit(c)) return false;
    return true;
}

bool StaticFiles::Mount(HttpServer& server, const std::filesystem::path& folder, std::string& why) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::absolute(folder, ec);
    // The handler shares this descriptor and keeps it open as long as it lives; Fd itself can only
    // be moved, which would make the lambda move-only too. The folder itself may be a link, since
    // O_NOFOLLOW applies only to what is opened below it.
    auto rootFd = std::make_shared<Fd>(ec ? -1 : ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd->Get() < 0 || OpenInside(rootFd->Get(), {"index.html"}).Get() < 0) {
        why = "no index.html in " + folder.string() + " (build it with scripts/web.sh)";
        return false;
    }
    server.Fallback([rootFd](const HttpRequest& req, HttpResponse& res) {
        std::vector<std::string> segments = Segments(req.path);
        // Paths under /v1 belong to the API, so an unknown call gets the 404 even if the folder
        // holds a file of that name.
        if (req.path.rfind("/v1/", 0) == 0 || req.path == "/v1") segments.clear();
        Fd file = segments.empty() ? Fd() : OpenInside(rootFd->Get(), segments);
        std::string body;
        // The plain file must be readable even when a packed copy is sent later: a lone
        // "app.js.br" does not make "/app.js" answer.
        if (file.Get() < 0 || !ReadAll(file, body)) {
            res.status = 404;
            res.set_content(R"({"error":"NotFound","message":"No such file"})", "application/json");
            return;
        }
        const std::string name = segments.back();
        // Judged by the requested name, not the packed copy's, whose extra suffix would shift the
        // hash out of its place.
        res.set_header("Cache-Control", IsHashedName(name) ? "public, max-age=31536000, immutable" : "no-cache");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Vary", "Accept-Encoding");
        res.set_header("Accept-Ranges", "bytes");
        // The smallest stored copy the client takes (Brotli, then gzip), sent as it is.
        struct Packed {
            const char* suffix;
            const char* coding;
            const char* alias;  // another name of the coding, or null
        };
        static constexpr Packed kPacked[] = {{".br", "br", nullptr}, {".gz", "gzip", "x-gzip"}};
        const std::string accept = req.get_header_value("Accept-Encoding");
        for (const Packed& p : kPacked) {
            if (!Accepts(accept, p.coding, p.alias)) continue;
            std::vector<std::string> packedPath = segments;
            packedPath.back() += p.suffix;
            Fd packedFile = OpenInside(rootFd->Get(), packedPath);
            std::string packed;
            // A packed copy that is missing or unreadable is passed over, leaving the next coding
            // or the plain body.
            if (packedFile.Get() >= 0 && ReadAll(packedFile, packed)) {
                res.set_header("Content-Encoding", p.coding);
                body = std::move(packed);
                break;
            }
        }
        // Uses the requested name again, so "app.js.br" still goes out as JavaScript.
        const std::string type = ContentType(name);
        const std::string range = req.get_header_value("Range");
        bool unsatisfiable = false;
        // Has to follow the choice of copy, because the offsets and the total size count the bytes
        // being sent, packed or not.
        auto one = range.empty() ? std::nullopt : OneRange(range, body.size(), unsatisfiable);
        if (unsatisfiable) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
            res.set_content(R"({"error":"RangeNotSatisfiable","message":"The range is outside the file"})",
                            "application/json");
            return;
        }
        if (one) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(one->first) + "-" + std::to_string(one->second) +
                                                "/" + std::to_string(body.size()));
            // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes.
            body = body.substr(one->first, one->second - one->first + 1);
        }
        res.set_content(std::move(body), type);
    });
    return true;
}
