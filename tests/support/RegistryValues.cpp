/*
 * Reads and writes single strings through a TRegistry opened anew for each call; reading opens the
 * key read-only, while a failed write ends storeString but not its caller.
 */
#include "support/RegistryValues.h"

#include "platform/unRegistry.h"

#include <gtest/gtest.h>

namespace testsupport {

std::optional<QString> storedString(const QString &name, const QString &key)
{
    TRegistry registry;
    if (!registry.OpenKeyReadOnly(key))
        return std::nullopt;
    return registry.ReadString(name);
}

void storeString(const QString &name, const QString &value, const QString &key)
{
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(key, true));
    ASSERT_TRUE(registry.WriteString(name, value));
}

} // namespace testsupport
