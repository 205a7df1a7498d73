#pragma once
// A file opened once for reading and shared by the tag readers of one file in
// turn (the ID3v2 reader, the ID3v1 reader and the MPEG header search of an
// MP3 file). Their reads overlap at the head and the tail of the file, so a
// read is served from a block read before when one covers it, and a small
// read fetches a whole block around it: a file is read in a few system calls
// instead of an open, a seek and a read for every field.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

class TCachedFile {
public:
    // Opens the file when it is a regular file; unbuffered unless asked (a
    // caller that makes many small reads through Device() wants the buffer).
    explicit TCachedFile(const QString &fileName, bool buffered = false);

    TCachedFile(const TCachedFile &) = delete;
    TCachedFile &operator=(const TCachedFile &) = delete;

    const QString &FileName() const { return fileName_; }
    // A regular file (QFileInfo::isFile); nothing else is opened.
    bool IsFile() const { return isFile_; }
    bool IsOpen() const { return file_.isOpen(); }
    // The size when it was opened; 0 when it is not open.
    int64_t Size() const { return size_; }

    // Up to n bytes at the position: fewer at the end of the file, none for
    // a position outside it or when the read fails.
    QByteArray Read(int64_t position, int64_t n);
    // The same bytes without a copy: a view into the cache that stays valid
    // until the next Read or View.
    QByteArrayView View(int64_t position, int64_t n);
    // A read of the file failed (not: reached its end).
    bool Failed() const { return failed_; }

    // The open file itself, for readers that walk it on their own; Read
    // seeks wherever they leave it.
    QFile &Device() { return file_; }

    // A miss reads at least this much, so the small reads of headers and
    // footers around it are served from memory.
    static constexpr int64_t MinRead = 4096;
    // Blocks kept at most, and their bytes; past either the oldest go.
    static constexpr size_t MaxBlocks = 64;
    static constexpr int64_t MaxCachedBytes = 32 * 1024 * 1024;

private:
    struct Block {
        int64_t start = 0;
        QByteArray bytes;
        int64_t end() const { return start + bytes.size(); }
    };
    // The block holding the bytes at the position (reading it on a miss),
    // with where they lie in it and how many there are; nullptr for none.
    const Block *cover(int64_t position, int64_t n, int64_t &offset, int64_t &length);
    QByteArray readFromFile(int64_t from, int64_t to);
    void keep(Block block);

    QString fileName_;
    QFile file_;
    bool isFile_ = false;
    bool failed_ = false;
    int64_t size_ = 0;
    std::vector<Block> blocks_;
    int64_t cachedBytes_ = 0;
};
