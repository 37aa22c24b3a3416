/*
 * Appends record text to a regular file one whole line at a time. Text streamed in reaches Put
 * through the LineBuffer overrides and collects in pending until a newline makes WriteLine send it
 * to the descriptor. The first failure is kept in error, which from then on makes WriteLine
 * discard what it is given.
 */
#include "app/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

RecordFile::RecordFile(const std::string& path) : path(path) {
    // O_NONBLOCK makes a FIFO without a reader fail at once with ENXIO; one that has a reader
    // opens and is then turned away by the S_ISREG test.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    struct stat st {};
    if (fd < 0) {
        error = "cannot open the record file " + path + ": " +
                (errno == ENXIO ? std::string("it is not a regular file") : std::strerror(errno));
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot open the record file " + path + ": it is not a regular file";
        ::close(fd);
        fd = -1;
    } else {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        goodEnd = st.st_size;
    }
}

RecordFile::~RecordFile() {
    Error();
    if (fd >= 0) ::close(fd);
}

const std::string& RecordFile::Error() {
    if (!pending.empty()) WriteLine();
    return error;
}

RecordFile::LineBuffer::int_type RecordFile::LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    file.Put(&ch, 1);
    return c;
}

std::streamsize RecordFile::LineBuffer::xsputn(const char* s, std::streamsize n) {
    file.Put(s, static_cast<std::size_t>(n));
    return n;
}

void RecordFile::Put(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        pending.push_back(s[i]);
        if (s[i] == '\n') WriteLine();
    }
}

void RecordFile::WriteLine() {
    if (fd < 0 || !error.empty()) {
        pending.clear();
        return;
    }
    const char* data = pending.data();
    std::size_t left = pending.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write the record file " + path + ": " + std::strerror(n < 0 ? errno : EIO);
            // Part of the line may already be written: with goodEnd at 120 and 20 of 50 bytes out,
            // the file is cut from 140 back to 120.
            if (::ftruncate(fd, goodEnd) != 0) error += " (and it could not be cut back to its last whole line)";
            pending.clear();
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    goodEnd += static_cast<long long>(pending.size());
    pending.clear();
}
