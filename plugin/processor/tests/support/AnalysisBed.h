#pragma once

// What the processor's end-to-end analyses share: private per-user folders and the wait for a result.
#include "plugin/processor/NurvoProcessor.h"

#include "testing/ScopedEnvironment.h"
#include "testing/TempFolder.h"

namespace nurvo::test
{

// The per-user folders (options, data, caches, the runner's work folder) in a private temporary folder.
struct PrivateUserFolders
{
    nurvo::testing::TempFolder temp;
    nurvo::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (temp / "config").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment data{"XDG_DATA_HOME", (temp / "data").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment cache{"XDG_CACHE_HOME", (temp / "cache").getFullPathName().toRawUTF8()};
    nurvo::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", (temp / "runtime").getFullPathName().toRawUTF8()};
};

// Waits for the analysis that a load started after snapshot `after` to end in a resting state.
inline SnapshotPtr waitForResult(NurvoProcessor& processor, std::uint64_t after)
{
    auto seen = processor.session.snapshot();
    while (seen == nullptr || seen->serial <= after
           || (seen->status != SessionStatus::Ready && seen->status != SessionStatus::Failed))
        seen = processor.session.waitForChange(seen);
    processor.session.waitUntilIdle();
    return processor.session.snapshot();
}

} // namespace nurvo::test
