#pragma once

#include <filesystem>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nurvo::testing
{

// Makes a file or folder really unchangeable for the life of the object, also for root: the
// immutable attribute where the file system has it, plain permission bits otherwise. active() tells
// whether it worked; tests skip when it did not.
class Unwritable
{
public:
    explicit Unwritable(std::filesystem::path path) : target(std::move(path))
    {
        if (setImmutable(true))
        {
            method = Method::Immutable;
            return;
        }
        struct stat info{};
        if (::geteuid() != 0 && ::stat(target.c_str(), &info) == 0)
        {
            previousMode = info.st_mode & 07777;
            if (::chmod(target.c_str(), 0555) == 0)
                method = Method::Permissions;
        }
    }

    ~Unwritable()
    {
        if (method == Method::Immutable)
            setImmutable(false);
        else if (method == Method::Permissions)
            ::chmod(target.c_str(), previousMode);
    }

    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;

    bool active() const { return method != Method::None; }

private:
    enum class Method
    {
        None,
        Immutable,
        Permissions,
    };

    bool setImmutable(bool on)
    {
        const int descriptor = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return ok;
    }

    std::filesystem::path target;
    Method method = Method::None;
    mode_t previousMode = 0;
};

} // namespace nurvo::testing
