// seeds: registry
// The registry file parser: any bytes either fail to parse or give a tree
// that writes out and parses back to the same tree.
#include "platform/unRegistryStore.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto tree = TRegistryStore::parse(text);
    if (!tree)
        return 0;
    const QByteArray written = TRegistryStore::serialize(*tree);
    const auto again = TRegistryStore::parse(written);
    if (!again || TRegistryStore::serialize(*again) != written)
        abort();
    return 0;
}
