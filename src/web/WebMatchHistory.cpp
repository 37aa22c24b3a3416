// The page's match history: the same interface as the desktop's SQLite store, kept as
// one JSON file in the data folder (which the page persists in the browser).
#include "platform/DataDir.h"
#include "platform/SafeFile.h"
#include "shell/HistoryFile.h"
#include "shell/MatchHistory.h"

std::filesystem::path MatchHistory::DefaultFile() { return DataDir::File(FileName); }

std::string MatchHistory::NowUtc() { return HistoryFile::NowUtc(); }

MatchHistory::MatchHistory(std::filesystem::path f, bool create) : file(std::move(f)) {
    const SafeFile::ReadResult read = SafeFile::Read(file);
    switch (read.status) {
        case SafeFile::ReadStatus::Missing:
            open = create;
            if (!open) error = "cannot open " + file.string() + ": no such file";
            return;
        case SafeFile::ReadStatus::Unreadable:
            error = "cannot open " + file.string() + ": " + read.error;
            return;
        case SafeFile::ReadStatus::Ok:
            // A file that is not a history is left as it is and nothing is stored in it.
            if (HistoryFile::FromJson(read.content, matches, error))
                open = true;
            else
                error = file.string() + ": " + error;
            return;
    }
}

MatchHistory::~MatchHistory() = default;

bool MatchHistory::Add(const HistoryMatch& match) {
    if (!open) return false;
    for (const HistoryMatch& m : matches)
        if (m.key == match.key) return true;
    matches.push_back(match);
    std::string why;
    if (SafeFile::WriteAtomically(file, HistoryFile::ToJson(matches), &why)) return true;
    matches.pop_back();
    error = file.string() + ": " + why;
    return false;
}

std::vector<HistoryStats> MatchHistory::Stats() { return open ? HistoryFile::Stats(matches) : std::vector<HistoryStats>{}; }

int MatchHistory::MatchCount() { return static_cast<int>(matches.size()); }
