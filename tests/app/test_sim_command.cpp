/*
 * Runs the sim command inside the test process, first with arguments it must refuse and then with
 * a record file that cannot grow. RunCommand swaps the stream buffers to capture the messages,
 * while the second test calls RunSim directly and reads its result. Both change state shared by
 * the process, such as streams, a lock, a resource limit and a signal handler, and put it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <sstream>

#include "SimTestSupport.h"

namespace {
struct Outcome {
    int code = 0;
    std::string out, err;
};

// Runs `callbreak sim ARGS` in-process, capturing what it prints.
Outcome RunCommand(std::vector<std::string> args) {
    // "sim" takes the place of argv[0]. It is inserted before the pointers are taken, since a
    // later insertion would leave them dangling.
    args.insert(args.begin(), "sim");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    std::ostringstream out, err;
    auto* oldOut = std::cout.rdbuf(out.rdbuf());
    auto* oldErr = std::cerr.rdbuf(err.rdbuf());
    Outcome o;
    o.code = RunSimCommand(static_cast<int>(argv.size()), argv.data());
    // The old buffers must return before out and err go out of scope, or the global streams would
    // write into destroyed buffers.
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
    o.out = out.str();
    o.err = err.str();
    return o;
}
}  // namespace

TEST(SimCommand, BadValuesFilesAndFoldersFailWithOneClearLineAndPlayNothing) {
    ScratchRecord scratch("records.jsonl");
    const auto fifo = scratch.dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto owned = scratch.dir / "owned";
    std::filesystem::create_directories(owned);
    // An flock belongs to the open file and not to the process, so the command's own open of this
    // file meets the lock even from the same process.
    const int lockFd = ::open((owned / "lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);  // as another copy of the game would
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit seed can hold.
    const std::vector<Case> cases = {
        {{"--seed", "-1"}, "the seed is a whole number"},
        {{"--seed", "18446744073709551616"}, "the seed is a whole number"},
        {{"--matches", "0"}, "not in range 1 to"},
        {{"--data-dir", ""}, "the folder name is empty"},
        {{"--data-dir", owned.string()}, "another copy of callbreak is using the data folder"},
        {{"--record", "/dev/full"}, "not a regular file"},
        {{"--record", fifo.string()}, "not a regular file"},
        {{"--record", scratch.dir.string()}, "cannot open the record file"},
        {{"--check", ""}, "the file name is empty"},
        {{"--check", scratch.dir.string()}, "not a regular file"},
        {{"--check", fifo.string()}, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Outcome o = RunCommand(c.args);
        EXPECT_NE(o.code, 0);
        EXPECT_NE(o.err.find(c.expected), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("matches played"), std::string::npos) << o.out;
    }
    ::close(lockFd);
    EXPECT_EQ(std::filesystem::directory_iterator(owned)->path().filename(), "lock");  // nothing else written
}

TEST(SimCommand, ARecordThatCannotBeWrittenToTheEndFailsTheRunAndKeepsWholeLines) {
    ScratchRecord scratch("records.jsonl");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ ends the process by default. Ignored, it lets the write fail with an error that
    // RunSim can report.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; keeping the hard one lets the process raise it again.
    rlimit small = old;
    small.rlim_cur = 20000;  // the record file reaches it early in the first match: a full disk
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const SimResult result = RunSim(Matches(2, "callbreak", 7, "random", scratch.file));
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Limit and handler are back before the checks, so an early return cannot pass them on to
    // later tests.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("cannot write the record file"), std::string::npos) << result.error;
    const std::string text = scratch.Text();
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 20000u);
    EXPECT_EQ(text.back(), '\n');
    RecordValidator validator;
    // The record breaks off inside a match, which is allowed here, but the lines that remain must
    // still be valid.
    validator.allowAbandoned = true;
    std::istringstream in(text);
    const RecordReport report = validator.Validate(in);
    EXPECT_TRUE(report.ok()) << (report.errors.empty() ? "" : report.errors.front());
}
