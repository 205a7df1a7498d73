// The peer of `velmora-cli read` in bench/compare_read.sh: a small program on
// TagLib's public API that reads the common fields and audio properties of
// every file under the folders named on its command line (recursively, in
// sorted order) and prints one JSON line per file it can read.
#include "TagLibRecord.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesUnder(const fs::path &root)
{
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
        files.push_back(root);
        return files;
    }
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: taglib_read FILE|FOLDER...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        for (const fs::path &file : filesUnder(argv[i])) {
            const std::string line = taglibpeer::TagLibRecordLine(file);
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    }
    return 0;
}
