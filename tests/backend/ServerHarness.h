#pragma once
#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ForkedChild.h"
#include "platform/ScratchFolder.h"

// The callbreak-server built next to the tests.
inline std::string ServerBinary() {
    const char* dir = std::getenv("CB_TEST_BIN_DIR");
    return std::string(dir ? dir : ".") + "/src/callbreak-server";
}

// A callbreak-server process on 127.0.0.1 and a port it picked, with its JSON
// log in the folder. Killed (if still running) when it goes.
class ServerProcess {
public:
    // db: a --db address; config: settings written to a config file first.
    ServerProcess(std::filesystem::path folder, std::string db, nlohmann::json config = nlohmann::json::object())
        : folder(std::move(folder)), db(std::move(db)), config(std::move(config)) {
        static int serial = 0;
        name = "server-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    }

    // Starts the process and waits until it listens; false when it does not.
    bool Start() {
        const auto portFile = folder / (name + ".port");
        const auto configFile = folder / (name + ".json");
        std::filesystem::remove(portFile);
        std::ofstream(configFile) << config.dump();
        std::vector<std::string> args{ServerBinary(), "--config", configFile.string(), "--db", db,
                                      "--port", "0", "--port-file", portFile.string()};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        process.emplace(args, ProgramOptions{.out = LogFile(), .err = LogFile(), .append = true});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            std::string text = ReadText(portFile);
            if (!text.empty()) {
                port = std::stoi(text);
                return true;
            }
            if (process->EndsWithin(std::chrono::milliseconds(10))) {
                process.reset();
                return false;
            }
        }
        return false;
    }
    // Sends the signal and waits for the end; the exit code (128 + signal when
    // killed), -1 when it was not running or did not end within a minute.
    int Stop(int signal = SIGTERM) {
        if (!process) return -1;
        process->Signal(signal);
        const int code = process->ExitCodeWithin(std::chrono::seconds(60));
        process.reset();
        return code;
    }
    // Sends the signal and returns at once (Stop then waits for the end).
    void Signal(int signal) {
        if (process) process->Signal(signal);
    }
    int Port() const { return port; }
    pid_t Pid() const { return process ? process->Pid() : -1; }
    // More command-line arguments for the next Start (say {"--web", folder}).
    void AddArgs(std::vector<std::string> args) { extraArgs.insert(extraArgs.end(), args.begin(), args.end()); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::filesystem::path LogFile() const { return folder / (name + ".log"); }
    std::string Log() const { return ReadText(LogFile()); }

private:
    std::filesystem::path folder;
    std::string db;
    nlohmann::json config;
    std::string name;
    std::vector<std::string> extraArgs;
    std::optional<ForkedChild> process;
    int port = 0;
};

// A status and JSON body from the API (body null when not JSON; status -1 when
// no answer came).
struct ApiAnswer {
    int status = -1;
    nlohmann::json body;
};

// A plain HTTP client of the API for tests.
class ApiClient {
public:
    explicit ApiClient(int port) : http("127.0.0.1", port) {
        http.set_connection_timeout(10, 0);
        http.set_read_timeout(30, 0);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
    }
    ApiAnswer Post(const std::string& path, const std::string& body, const std::string& ticket = "") {
        return Wrap(http.Post(path.c_str(), Headers(ticket), body, "application/json"));
    }
    ApiAnswer Post(const std::string& path, const nlohmann::json& body, const std::string& ticket = "") {
        return Post(path, body.dump(), ticket);
    }
    ApiAnswer Get(const std::string& path, const std::string& ticket = "") {
        return Wrap(http.Get(path.c_str(), Headers(ticket)));
    }
    // Logs in (creating the account); the answer's body holds playerId and sessionTicket.
    ApiAnswer Login(const std::string& customId) {
        return Post("/v1/login", nlohmann::json{{"customId", customId}, {"createAccount", true}});
    }
    httplib::Client& Raw() { return http; }

private:
    static httplib::Headers Headers(const std::string& ticket) {
        httplib::Headers headers;
        if (!ticket.empty()) headers.emplace("Authorization", "Bearer " + ticket);
        return headers;
    }
    static ApiAnswer Wrap(const httplib::Result& result) {
        ApiAnswer answer;
        if (!result) return answer;
        answer.status = result->status;
        answer.body = nlohmann::json::parse(result->body, nullptr, false);
        if (answer.body.is_discarded()) answer.body = nullptr;
        return answer;
    }
    httplib::Client http;
};
