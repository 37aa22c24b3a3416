#pragma once
#include <ostream>
#include <streambuf>
#include <string>

// A match record file opened for appending: only a regular file (a FIFO or a
// device is refused without blocking). Each line goes out in one write when its
// newline arrives; the first failed write (full disk, I/O error) cuts the file
// back to its last whole line, and every later line is dropped. Error() says why.
class RecordFile {
public:
    explicit RecordFile(const std::string& path);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    bool IsOpen() const { return fd >= 0; }
    std::ostream& Stream() { return stream; }
    // Writes out a last line without its newline, if any; empty while nothing failed.
    const std::string& Error();

private:
    class LineBuffer : public std::streambuf {
    public:
        explicit LineBuffer(RecordFile& file) : file(file) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

    private:
        RecordFile& file;
    };

    void Put(const char* s, std::size_t n);
    void WriteLine();

    std::string path;
    int fd = -1;
    long long goodEnd = 0;  // the file's size after its last whole line
    std::string pending;
    std::string error;
    LineBuffer buffer{*this};
    std::ostream stream{&buffer};
};
