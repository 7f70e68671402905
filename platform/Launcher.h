#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace nurvo::platform
{

// The one way the program opens files, folders and web pages with the desktop's default application:
// xdg-open, found on PATH, started from an argument vector; no shell ever sees the target. Requests are
// checked before anything starts: files and folders by absolute path and kind, web addresses by scheme.
// Tests replace the launch itself with a Replacement. Any thread.
class Launcher
{
  public:
    enum class Kind
    {
        File,
        Folder,
        Url,
    };
    // Receives checked requests; true when the target was handed on.
    using Handler = std::function<bool(Kind kind, const std::string& target)>;

    // False for a path that is not absolute or not an existing file (folder), or when nothing starts.
    static bool openFile(const juce::File& file);
    static bool openFolder(const juce::File& folder);
    // Only http, https and file addresses without white space or control characters are opened.
    static bool openUrl(const std::string& url);

    // While it lives, checked requests go to the handler instead of the desktop. Replacements nest.
    class Replacement
    {
      public:
        explicit Replacement(Handler handler);
        ~Replacement();
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;

      private:
        Handler previous;
    };

    // The program a real launch starts: the first executable "xdg-open" in PATH's absolute folders, else
    // empty.
    static std::string opener();
    // Waits until every opener started so far has ended; true when none runs any more.
    static bool waitForOpeners(int timeoutMs);

  private:
    static bool dispatch(Kind kind, const std::string& target);
};

} // namespace nurvo::platform
