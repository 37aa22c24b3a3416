#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"

// A PostgreSQL server of its own for a test: initdb in a scratch folder, its
// unix socket in that folder (no TCP), on a port picked free at run time. Run
// as an unprivileged user when the test runs as root, since PostgreSQL refuses
// root. Ok() is false (and Why() tells) when it could not start.
class ScratchPostgres {
public:
    ScratchPostgres() : scratch("cb-pg"), folder(scratch.path) {
        if (folder.empty()) {
            why = "cannot make a scratch folder";
            return;
        }
        bin = FindBinaries();
        if (bin.empty()) {
            why = "no PostgreSQL server binaries under /usr/lib/postgresql (install the postgresql package)";
            return;
        }
        if (::geteuid() == 0 && !HandOverToUnprivilegedUser()) return;
        port = FreePort();
        if (Run({bin + "/initdb", "-D", (folder / "data").string(), "-U", "postgres", "-A", "trust", "-E", "UTF8",
                 "--locale=C", "--no-sync"}) != 0) {
            why = "initdb failed: " + ReadText(folder / "setup.log");
            return;
        }
        ok = Start();
    }
    ~ScratchPostgres() {
        if (ok) Stop();
    }
    ScratchPostgres(const ScratchPostgres&) = delete;
    ScratchPostgres& operator=(const ScratchPostgres&) = delete;

    bool Ok() const { return ok; }
    const std::string& Why() const { return why; }
    // The libpq address of the postgres database over the scratch socket.
    std::string Url() const {
        return "postgresql://postgres@/postgres?host=" + folder.string() + "&port=" + std::to_string(port);
    }

    // Starts the server (again); false with Why() when it does not come up.
    bool Start() {
        const std::string options = "-p " + std::to_string(port) + " -k " + folder.string() +
                                    " -c listen_addresses='' -c max_connections=200 -c fsync=on";
        if (Run({bin + "/pg_ctl", "-D", (folder / "data").string(), "-l", (folder / "server.log").string(), "-w", "-t",
                 "60", "-o", options, "start"}) != 0) {
            why = "pg_ctl start failed: " + ReadText(folder / "setup.log") + ReadText(folder / "server.log");
            return false;
        }
        return true;
    }
    // Stops the server at once (fast shutdown: sessions are ended, committed work stays).
    bool Stop() {
        return Run({bin + "/pg_ctl", "-D", (folder / "data").string(), "-w", "-t", "60", "-m", "fast", "stop"}) == 0;
    }

private:
    static std::string FindBinaries() {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
            if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
        if (found.empty()) return "";
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
            return std::stoi(a.parent_path().filename().string()) < std::stoi(b.parent_path().filename().string());
        });
        return found.back().string();
    }

    bool HandOverToUnprivilegedUser() {
        const passwd* user = ::getpwnam("nobody");
        if (!user) {
            why = "running as root and there is no user \"nobody\" to run PostgreSQL as";
            return false;
        }
        if (::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0) {
            why = "cannot hand the scratch folder to nobody";
            return false;
        }
        asUser = "nobody";
        return true;
    }

    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
            port = ntohs(addr.sin_port);
        ::close(fd);
        return port ? port : 54329;
    }

    int Run(std::vector<std::string> args) {
        if (!asUser.empty()) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", asUser, "--"});
        const std::filesystem::path log = folder / "setup.log";
        return ForkedChild(args, {.out = log, .err = log}).ExitCodeWithin(std::chrono::seconds(120));
    }

    ScratchFolder scratch;
    std::filesystem::path folder;
    std::string bin;
    std::string asUser;
    std::string why;
    int port = 0;
    bool ok = false;
};
