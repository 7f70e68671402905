// A stand-in for nurvo-worker with scripted behaviour, for the runner's process tests.
// It accepts the worker's command line and one extra option, "--fake" followed by a behaviour; without
// it the behaviour comes from the environment variable NURVO_FAKE_WORKER_MODE.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace
{

bool exists(const std::string& path)
{
    struct stat info{};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

int main(int argc, char** argv)
{
    std::string out, cancelFile, behaviour = "done";
    if (const char* mode = std::getenv("NURVO_FAKE_WORKER_MODE"))
        behaviour = mode;
    for (int i = 1; i + 1 < argc; ++i)
    {
        const std::string option = argv[i];
        if (option == "--out")
            out = argv[++i];
        else if (option == "--cancel-file")
            cancelFile = argv[++i];
        else if (option == "--fake")
            behaviour = argv[++i];
    }

    if (behaviour == "done")
    {
        say("stage splitting 0.50\nstage findingNotes 0.50\r\nbackend engine1-cpu\n");
        std::ofstream(out + ".part") << "analysis";
        std::rename((out + ".part").c_str(), out.c_str());
        say("done\n");
        return 0;
    }
    if (behaviour.rfind("exit:", 0) == 0)
    {
        say("error scripted failure\n");
        return std::atoi(behaviour.c_str() + 5);
    }
    if (behaviour == "nodone")
    {
        say("stage findingNotes 1.00\n");
        return 0;
    }
    if (behaviour == "tail")
    {
        say("stage findingNotes 1.00\ndone");
        return 0;
    }
    if (behaviour == "cancel" || behaviour == "chatty")
    {
        // Like the worker: the cancel file is polled every 100 ms and the exit comes 1000 ms after it.
        for (int i = 0; i < 600; ++i)
        {
            if (behaviour == "chatty")
                for (int k = 0; k < 20; ++k)
                    say("stage splitting 0.10\n");
            if (exists(cancelFile))
            {
                sleepMs(1000);
                say("error cancelled\n");
                return 4;
            }
            sleepMs(100);
        }
        return 1;
    }
    if (behaviour == "endless")
    {
        // A line that goes on for 2 MB before its line feed, then a success.
        const std::string block(4096, 'x');
        for (int i = 0; i < 512; ++i)
            say(block.c_str());
        say("\ndone\n");
        return 0;
    }
    if (behaviour == "ignore")
    {
        // Writes half an analysis and never looks at the cancel file.
        std::ofstream(out + ".part") << "half";
        say("stage splitting 0.10\n");
        sleepMs(60000);
        return 0;
    }
    return 1;
}
