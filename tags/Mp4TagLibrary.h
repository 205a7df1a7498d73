#pragma once
// The MP4 tag operations: reading, changing and saving the metadata of
// MP4-family files (m4a, m4b, m4p, mp4), built on TagLib.
//
// The operations are reached through one process-wide table of function
// pointers, bound at start. An unbound entry stands for an operation that is
// not available; TMp4Tag reports it instead of calling it. Every call takes
// a session: the state of one file (its path, its tag items as changed so
// far, its audio properties), so that tag objects never see each other's
// files.
//
// Texts are zero-terminated UTF-8; paths are in the local 8-bit file-name
// encoding (QFile::encodeName). A text getter answers the length of the text;
// with a buffer of at least length + 1 bytes it also copies the text and its
// terminating zero.
struct TMp4Session;
class TCachedFile;

struct TMp4TagLibrary {
    using GetText = int (*)(TMp4Session *, char *buffer, int size);
    using SetText = int (*)(TMp4Session *, const char *text);
    using GetInt = int (*)(TMp4Session *);

    TMp4Session *(*CreateSession)() = nullptr;
    void (*FreeSession)(TMp4Session *) = nullptr;

    int (*ReadMetaData)(TMp4Session *, const char *path) = nullptr;
    // The same from a file opened for the readers of one file (or bytes in
    // memory); the session's path is the file's name.
    int (*ReadMetaDataFrom)(TMp4Session *, TCachedFile &file) = nullptr;
    int (*SaveMetaData)(TMp4Session *) = nullptr;

    GetText GetFileName = nullptr;
    GetText GetTrack = nullptr;
    GetText GetYear = nullptr;
    GetText GetDisk = nullptr;
    GetText GetTitleUTF8 = nullptr;
    GetText GetArtistUTF8 = nullptr;
    GetText GetAlbumUTF8 = nullptr;
    GetText GetAlbumArtistUTF8 = nullptr;
    GetText GetCommentUTF8 = nullptr;
    GetText GetLyricsUTF8 = nullptr;
    GetText GetComposerUTF8 = nullptr;
    GetText GetOrigArtistUTF8 = nullptr;
    GetText GetCopyrightUTF8 = nullptr;
    GetText GetURLUTF8 = nullptr;
    GetText GetEncodedByUTF8 = nullptr;
    GetText GetGenreUTF8 = nullptr;
    GetText GetCodecUTF8 = nullptr;
    GetText GetEncoderUTF8 = nullptr;
    GetText GetChannelModeUTF8 = nullptr;

    SetText SetTrack = nullptr;
    SetText SetDisk = nullptr;
    SetText SetTitleUTF8 = nullptr;
    SetText SetArtistUTF8 = nullptr;
    SetText SetAlbumUTF8 = nullptr;
    SetText SetAlbumArtistUTF8 = nullptr;
    SetText SetYear = nullptr;
    SetText SetCommentUTF8 = nullptr;
    SetText SetLyricsUTF8 = nullptr;
    SetText SetComposerUTF8 = nullptr;
    SetText SetOrigArtistUTF8 = nullptr;
    SetText SetCopyrightUTF8 = nullptr;
    SetText SetURLUTF8 = nullptr;
    SetText SetEncodedByUTF8 = nullptr;
    SetText SetGenreUTF8 = nullptr;

    GetInt GetFileLength = nullptr;
    GetInt GetFrequency = nullptr;
    GetInt GetBitrate = nullptr;
    GetInt GetBMP = nullptr;
    GetInt GetImagesCount = nullptr;
    double (*GetDuration)(TMp4Session *) = nullptr;
    int (*SetBMP)(TMp4Session *, int value) = nullptr;

    int (*SaveImageToFile)(TMp4Session *, int index, const char *path) = nullptr;
    int (*DeleteImage)(TMp4Session *, int index) = nullptr;
    int (*AddImage)(TMp4Session *, int index, const char *path) = nullptr;
    // The same for picture bytes in memory.
    int (*AddImageData)(TMp4Session *, int index, const char *data, int size) = nullptr;
    // The MIME type of the picture; an empty text for an index out of range.
    const char *(*GetMIME)(TMp4Session *, int index) = nullptr;
    // The picture's bytes, with the length protocol of the text getters
    // (no terminating zero); -1 for an index out of range.
    int (*GetImageData)(TMp4Session *, int index, char *buffer, int size) = nullptr;
};

// The process-wide table; bound when the program starts.
TMp4TagLibrary &Mp4TagLibrary();
// Binds every operation.
void BindMp4TagLibrary();
// Leaves every operation unbound, as when the library is missing.
void UnbindMp4TagLibrary();
