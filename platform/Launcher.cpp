/*
 * Checks a request to open a file, folder or address, then hands it to the installed handler or,
 * without one, to a desktop opener started as a child process. The handler and the running
 * children share one process-wide object, and its mutex must be held to touch either. Ended
 * children are cleared out at the next launch or wait.
 */
#include "platform/Launcher.h"

#include "platform/ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace nurvo::platform
{
namespace
{

// The openers still running. Most end as soon as they handed the target over; those that run the
// application in the foreground are let go when the process ends, never killed with it.
struct Openers
{
    std::mutex mutex;
    Launcher::Handler handler;
    std::vector<std::unique_ptr<ChildProcess>> running;

    ~Openers()
    {
        for (auto& child : running)
            child->detach();
    }

    // The caller holds the mutex. Without this step the list would grow with each launch.
    void reapEnded()
    {
        std::erase_if(running,
                      [](const std::unique_ptr<ChildProcess>& child) { return !child->isRunning(); });
    }
};

Openers& openers()
{
    static Openers instance;
    return instance;
}

bool isPlainText(const std::string& text)
{
    // Read as unsigned so that UTF-8 bytes pass: 0xC3 as a signed char is -61 and would be refused
    // as a control character.
    for (const unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return false;
    return !text.empty();
}

bool hasWebScheme(const std::string& url)
{
    const auto lower = juce::String(url).toLowerCase();
    return lower.startsWith("https://") || lower.startsWith("http://") || lower.startsWith("file://");
}

bool launchOnDesktop(const std::string& target)
{
    const auto program = Launcher::opener();
    if (program.empty())
        return false;
    auto child = std::make_unique<ChildProcess>();
    if (!child->start({program, target}, StandardError::Discard, StandardOutput::Discard))
        return false;
    // The lock is taken only after the child has started, so a slow start does not hold up other
    // threads.
    auto& all = openers();
    std::lock_guard lock(all.mutex);
    all.reapEnded();
    all.running.push_back(std::move(child));
    return true;
}

} // namespace

bool Launcher::openFile(const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path[0] != '/' || !file.existsAsFile())
        return false;
    return dispatch(Kind::File, path);
}

bool Launcher::openFolder(const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    if (path.empty() || path[0] != '/' || !folder.isDirectory())
        return false;
    return dispatch(Kind::Folder, path);
}

bool Launcher::openUrl(const std::string& url)
{
    if (!isPlainText(url) || !hasWebScheme(url))
        return false;
    return dispatch(Kind::Url, url);
}

bool Launcher::dispatch(Kind kind, const std::string& target)
{
    // Copied so that the call runs without the lock: a handler may then open something itself or
    // make a Replacement without deadlocking, and the copy stays valid if its Replacement ends
    // meanwhile.
    Handler handler;
    {
        auto& all = openers();
        std::lock_guard lock(all.mutex);
        handler = all.handler;
    }
    if (handler)
        return handler(kind, target);
    return launchOnDesktop(target);
}

Launcher::Replacement::Replacement(Handler handler)
{
    auto& all = openers();
    std::lock_guard lock(all.mutex);
    previous = std::exchange(all.handler, std::move(handler));
}

// Puts back what the constructor found, so replacements must end in reverse order: if A is made
// before B but ends first, B's end installs A's handler again.
Launcher::Replacement::~Replacement()
{
    auto& all = openers();
    std::lock_guard lock(all.mutex);
    all.handler = std::move(previous);
}

std::string Launcher::opener()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return {};
    juce::StringArray folders;
    folders.addTokens(path, ":", "");
    for (const auto& folder : folders)
    {
        // Relative and empty entries would depend on the current folder.
        if (!folder.startsWithChar('/'))
            continue;
        const auto candidate = juce::File(folder).getChildFile("xdg-open");
        const auto text = candidate.getFullPathName().toStdString();
        if (candidate.existsAsFile() && ::access(text.c_str(), X_OK) == 0)
            return text;
    }
    return {};
}

bool Launcher::waitForOpeners(int timeoutMs)
{
    // One deadline serves all children: of 1000 ms, a first child that takes 700 leaves 300 for
    // the next. The mutex stays held meanwhile, so launches from other threads wait too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto& all = openers();
    std::unique_lock lock(all.mutex);
    for (auto& child : all.running)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        child->waitForExit(static_cast<int>(std::max<long long>(left.count(), 0)));
    }
    all.reapEnded();
    return all.running.empty();
}

} // namespace nurvo::platform
