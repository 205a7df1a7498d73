#pragma once
// The bytes of one music file, for every reader of that file in turn (the
// ID3v2 reader, the ID3v1 reader, the stream header of the format, ...).
// Their reads overlap at the head and the tail of the file, so a read is
// served from a block read before when one covers it, and a small read
// fetches a whole block around it: a file is opened once and read in a few
// system calls instead of an open, a seek and a read for every field.
//
// The same object can stand over bytes already in memory (a fuzz input, a
// test's fixture): the readers then work without any file at all.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TCachedFile {
public:
    // Opens the file when it is a regular file. `buffered` is for a caller
    // that makes many small reads through Device().
    explicit TCachedFile(const QString &fileName, bool buffered = false);
    // Stands over the bytes as if they were the file of that name.
    TCachedFile(const QByteArray &bytes, const QString &fileName);
    ~TCachedFile();

    TCachedFile(const TCachedFile &) = delete;
    TCachedFile &operator=(const TCachedFile &) = delete;

    const QString &FileName() const { return fileName_; }
    // A regular file (QFileInfo::isFile), or bytes in memory; nothing else
    // is opened.
    bool IsFile() const { return isFile_; }
    bool IsOpen() const { return open_; }
    // The size when it was opened; 0 when it is not open.
    int64_t Size() const { return size_; }
    // Bytes in memory rather than a file on disk.
    bool InMemory() const { return inMemory_; }

    // Up to n bytes at the position: fewer at the end of the file, none for
    // a position outside it or when the read fails.
    QByteArray Read(int64_t position, int64_t n);
    // The same bytes without a copy: a view into the cache that stays valid
    // until the next Read or View.
    QByteArrayView View(int64_t position, int64_t n);
    // A read of the file failed (not: reached its end).
    bool Failed() const { return failed_; }

    // The open file itself, for the save paths that copy ranges of it; an
    // unopened QFile for bytes in memory.
    QFile &Device();

    // A miss reads at least this much, so the small reads of headers and
    // footers around it are served from memory.
    static constexpr int64_t MinRead = 4096;
    // A file up to this size is read whole at the first miss: one system
    // call serves every reader.
    static constexpr int64_t WholeFileRead = 64 * 1024;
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
    // Up to n bytes at the position straight from the file; -1 on failure.
    int64_t readRaw(int64_t position, char *into, int64_t n);
    void keep(Block block);

    // Made on first use: on Unix the readers need only the descriptor, and a
    // QFile for each of thousands of files read costs more than their reads.
    QFile &file();

    QString fileName_;
    std::unique_ptr<QFile> file_;
    int fd_ = -1;   // the descriptor read with pread where there is one
    bool buffered_ = false;
    bool isFile_ = false;
    bool open_ = false;
    bool inMemory_ = false;
    bool failed_ = false;
    int64_t size_ = 0;
    std::vector<Block> blocks_;
    int64_t cachedBytes_ = 0;
};
