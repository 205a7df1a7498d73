/*
 * Runs velmora-cli as a separate process and checks its exit codes: 0 for help and version, 2 for
 * bad usage.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testsupport;

TEST(CliUsage, HelpVersionAndBadUsageExitCodes)
{
    const QString cli = binPath(QStringLiteral("velmora-cli"));
    ProcessResult help = run(cli, {QStringLiteral("--help")});
    ASSERT_TRUE(help.started);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: velmora-cli"));

    ProcessResult version = run(cli, {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // Only the start is compared, so 1.1.3 would pass too.
    EXPECT_TRUE(version.out.startsWith("velmora-cli 1.1"));

    // An empty command line counts as bad usage, not as a request for help.
    EXPECT_EQ(run(cli, {}).exitCode, 2);
    ProcessResult unknown = run(cli, {QStringLiteral("no-such-command")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_FALSE(unknown.err.isEmpty());
}
