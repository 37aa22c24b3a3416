// callbreak-server: the game's back-end over HTTP (accounts, coins, player data).
#include <CLI/CLI.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "JsonLog.h"
#include "OnlineService.h"
#include "BackendApi.h"
#include "HttpServer.h"
#include "SocketHub.h"
#include "StaticFiles.h"
#include "backend/DailyStore.h"
#include "backend/OpenServerStore.h"
#include "backend/PostgresTablePeers.h"
#include "backend/TableStore.h"

namespace {
// Blocks the stop signals in every thread; one thread waits for them.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Writes a temporary file and renames it over the target, so a program polling for the port file
// never reads a half-written one. The inner block closes the stream, and so flushes it, before the
// rename.
bool WritePortFile(const std::string& file, int port) {
    const std::string temp = file + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        if (!(out << port << "\n")) return false;
    }
    return std::rename(temp.c_str(), file.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"callbreak-server: accounts, coins and player data over HTTP"};
    std::string configFile, db, bind, portFile, webDir, recordsDir;
    // -1 means the option was not given; 0 cannot serve for that, as it asks for a free port.
    int port = -1;
    app.add_option("--config", configFile, "JSON settings file")->check(CLI::ExistingFile);
    app.add_option("--db", db, "Store: sqlite:PATH (default sqlite:callbreak-server.sqlite) or postgresql://...");
    app.add_option("--bind", bind, "Address to listen on (default 127.0.0.1)");
    app.add_option("--port", port, "Port to listen on (default 8080; 0 picks a free one)")->check(CLI::Range(0, 65535));
    app.add_option("--port-file", portFile, "Write the port listened on to this file");
    app.add_option("--web", webDir, "Also serve the browser game built by scripts/web.sh from this folder");
    app.add_option("--records", recordsDir, "Append every finished online match's record to a file per day in this folder");
    CLI11_PARSE(app, argc, argv);

    ServerSettings settings;
    std::string why;
    if (!configFile.empty() && !settings.LoadFile(configFile, why)) {
        std::cerr << "callbreak-server: " << why << "\n";
        // Exit code 2 stands for unusable settings or an unusable web folder, 1 for something that
        // failed while starting or running.
        return 2;
    }
    OnlineSettings online;
    if (!configFile.empty() && !online.LoadFile(configFile, why)) {
        std::cerr << "callbreak-server: " << why << "\n";
        return 2;
    }
    // Applied after the file is loaded, so the command line wins over it.
    if (!db.empty()) settings.db = db;
    if (!bind.empty()) settings.bind = bind;
    if (port >= 0) settings.port = port;

    // Without this, writing to a connection the client has closed could end the whole process
    // instead of returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals = StopSignals();
    // New threads inherit the mask, so this must come before any thread is started. A thread that
    // left these signals unblocked could take one, and its default action would end the process
    // without the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string kind = StoreKind(settings.db);
    BackendStoreSettings storeSettings{.startingCurrency = "GD",
                                       .startingBalance = settings.startingBalance,
                                       .busyTimeoutMs = settings.storeTimeoutMs,  // SQLite: another process's lock
                                       .statementTimeoutMs = settings.storeTimeoutMs,
                                       .poolWaitMs = settings.storeWaitMs};
    auto store = OpenServerStore(settings.db, storeSettings, why, settings.dbConnections);
    if (!store) {
        JsonLog::Error("cannot open the store", {{"store", kind.empty() ? "unknown" : kind}, {"reason", why}});
        return 1;
    }
    auto tables = OpenTableStore(settings.db, why);
    if (!tables) {
        JsonLog::Error("cannot open the online tables", {{"store", kind}, {"reason", why}});
        return 1;
    }
    BackendApi api(*store, settings);
    // The daily leaderboard, beside the accounts; a server without it still serves the rest.
    std::unique_ptr<DailyStore> dailyStore;
    // The board keeps a raw pointer to the store, so it is declared after it and destroyed before
    // it. It stays null without a dailySecret or when its store fails to open, and ServeDaily is
    // then given null.
    std::unique_ptr<DailyBoard> daily;
    if (!settings.dailySecret.empty()) {
        dailyStore = OpenDailyStore(settings.db, why);
        if (dailyStore) daily = std::make_unique<DailyBoard>(dailyStore.get(), settings.dailySecret);
        else JsonLog::Error("no daily leaderboard", {{"store", kind}, {"reason", why}});
    }
    api.ServeDaily(daily.get());
    // Filled by position: size, ping, idle, hello. Swapping two of the int fields would still
    // compile. maxQueuedMessages keeps its default of 1024.
    SocketHub hub(SocketSettings{settings.maxSocketMessageBytes, settings.socketPingSeconds, settings.socketIdleSeconds,
                                 settings.socketHelloSeconds});
    HttpLimits limits;
    limits.maxHeaderBytes = settings.maxHeaderBytes;
    limits.maxBodyBytes = settings.maxBodyBytes;
    limits.requestTimeout = std::chrono::seconds(settings.readTimeoutSeconds);
    limits.maxConnectionsPerAddress = settings.maxConnectionsPerAddress;
    limits.drainTimeout = std::chrono::seconds(settings.drainSeconds);
    HttpServer server(limits, settings.threads, settings.ioThreads);
    api.Mount(server);
    // Also by position, the header check first and then the ticket check. Both lambdas refer to
    // api, which must outlive the server and hub that use them.
    hub.Mount(server, {[&api](const HttpRequest& req, HttpResponse& res) { return api.PlayerOfRequest(req, res); },
                       [&api](const std::string& ticket, HttpResponse& res) { return api.PlayerOfTicket(ticket, res); }});
    // Servers sharing a PostgreSQL database share its tables: one referees each.
    std::unique_ptr<PostgresTablePeers> peers;
    if (kind == "postgresql") {
        peers = std::make_unique<PostgresTablePeers>(settings.db);
        if (!peers->Open(why)) {
            JsonLog::Error("cannot join the other servers' online tables", {{"reason", why}});
            return 1;
        }
    }
    // Set up before server.Run, because the hub's handlers must be registered before the server
    // runs.
    OnlineService onlineTables(hub, *store, *tables, online, recordsDir, peers.get());
    if (!onlineTables.Start(why)) {
        JsonLog::Error("cannot start the online tables", {{"reason", why}});
        return 1;
    }
    if (!webDir.empty() && !StaticFiles::Mount(server, webDir, why)) {
        std::cerr << "callbreak-server: " << why << "\n";
        return 2;
    }
    // Returns the port really bound, which differs from settings.port when that is 0; the port
    // file and the log use this value.
    const int bound = server.Listen(settings.bind, settings.port);
    if (bound < 0) {
        JsonLog::Error("cannot listen", {{"bind", settings.bind}, {"port", settings.port}});
        return 1;
    }
    if (!portFile.empty() && !WritePortFile(portFile, bound)) {
        JsonLog::Error("cannot write the port file", {{"file", portFile}});
        return 1;
    }
    // Started only after the last early return: leaving main with a thread not yet joined would
    // call std::terminate.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        JsonLog::Info("stopping", {{"signal", signal == SIGTERM ? "SIGTERM" : "SIGINT"}});
        server.Stop();
    });
    JsonLog::Info("listening", {{"bind", settings.bind}, {"port", bound}, {"store", kind}});
    server.Run();
    // Read before the signal below, because that signal makes the stopper call Stop and a failed
    // listener would then look like a requested stop.
    const bool listened = server.Stopping();
    if (!listened) JsonLog::Error("the listener failed");
    ::kill(::getpid(), SIGTERM);  // wakes the stopper if the listener ended by itself
    // If the stopper had already taken a signal, the extra SIGTERM just stays pending, as it is
    // blocked in this thread and those started from it.
    stopper.join();
    // Stopped before the store is released, since the service was given a reference to it.
    onlineTables.Stop();
    store.reset();  // commits every change still queued
    JsonLog::Info("stopped");
    return listened ? 0 : 1;
}
