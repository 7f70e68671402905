/*
 * Wraps the system's file calls with strict rules about links and adds path text conversion,
 * random tokens, a test for writable folders and a containment test. Reading, removing, creating
 * folders and the two tests all rest on one classification that looks at the last path component
 * without following it. Text conversion runs through a single UTF-8 decoder that replaces
 * ill-formed bytes. The only state shared between threads is an atomic counter for tokens.
 */
#include "engine/analysis/FileSystem.h"

#include "engine/analysis/AtomicWrite.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::fs
{

namespace
{

// Some systems refuse or shorten a single read of 2 GiB or more, so large files are read in
// pieces.
constexpr std::size_t largestReadPiece = std::size_t(1) << 30;

// A trailing separator would make the system resolve a final link; the path is judged without it.
std::string systemPath(const std::filesystem::path& path)
{
    std::string text = path.native();
    // The size test keeps the root "/" intact.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// ENOTDIR means that a parent in the path is a file, so nothing can exist below it.
bool isMissingError(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Expects a valid code point, which decodeUtf8 guarantees. U+00E9 becomes the bytes C3 A9.
void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80)
        out.push_back(static_cast<char>(codePoint));
    else if (codePoint < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else if (codePoint < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Decodes UTF-8, replacing each maximal ill-formed subpart by U+FFFD (surrogates and overlong forms
// are ill-formed).
template <typename Sink>
void decodeUtf8(std::string_view text, Sink&& sink)
{
    constexpr char32_t replacement = 0xFFFD;
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
        {
            sink(char32_t(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t codePoint = 0;
        // Only the second byte has special limits. After E0 and F0 the raised minimum excludes
        // overlong forms, after ED the lowered maximum excludes surrogates, and after F4 it
        // excludes values above U+10FFFF.
        unsigned char lowest = 0x80, highest = 0xBF; // allowed range of the second byte
        // C0 and C1 are left out because they could only begin overlong forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            length = 2;
            codePoint = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                lowest = 0xA0;
            if (lead == 0xED)
                highest = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                lowest = 0x90;
            if (lead == 0xF4)
                highest = 0x8F;
        }
        else
        {
            // A stray continuation byte or an impossible lead is replaced on its own, one mark for
            // each byte.
            sink(replacement);
            ++i;
            continue;
        }
        std::size_t consumed = 1;
        bool wellFormed = true;
        for (int k = 1; k < length; ++k)
        {
            if (i + consumed >= text.size())
            {
                wellFormed = false;
                break;
            }
            const auto next = static_cast<unsigned char>(text[i + consumed]);
            const unsigned char low = k == 1 ? lowest : 0x80;
            const unsigned char high = k == 1 ? highest : 0xBF;
            // The unsuitable byte is not consumed and is decoded afresh as a lead. The bytes E2 82
            // 41 therefore give one U+FFFD and then "A".
            if (next < low || next > high)
            {
                wellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
            ++consumed;
        }
        sink(wellFormed ? codePoint : replacement);
        // consumed is at least 1, so the loop always advances.
        i += consumed;
    }
}

std::string sanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    decodeUtf8(text, [&](char32_t codePoint) { appendUtf8(out, codePoint); });
    return out;
}

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// The length of the root of a Windows absolute path ("C:\", "\\server\", "\\.\", "\??\"), 0 when
// the path is not absolute by the Windows test.
std::size_t windowsRootLength(const std::wstring& path)
{
    if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == L':' && isSeparator(path[2]))
        return 3;
    if (path.size() >= 4 && (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0
                             || path.compare(0, 4, L"\\??\\") == 0))
        return 4;
    // The root ends after the server name and its separator: for "\\server\share" it is 9
    // characters long.
    if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]))
    {
        const std::size_t serverEnd = path.find_first_of(L"\\/", 2);
        return serverEnd == std::wstring::npos ? path.size() : serverEnd + 1;
    }
    return 0;
}

// Lexically normal form of a Windows absolute path whose separators are all backslashes.
std::wstring normalWindowsPath(const std::wstring& path, std::size_t rootLength)
{
    std::vector<std::wstring> steps;
    std::size_t position = rootLength;
    // With <= the loop also handles an empty last step, which is ignored; the step after it ends
    // the loop.
    while (position <= path.size())
    {
        std::size_t end = path.find(L'\\', position);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring step = path.substr(position, end - position);
        // A ".." with nothing left to remove is dropped, so the result never climbs above the
        // root. "C:\a\.\b\..\c" becomes "C:\a\c".
        if (step == L"..")
        {
            if (!steps.empty())
                steps.pop_back();
        }
        else if (!step.empty() && step != L".")
            steps.push_back(step);
        position = end + 1;
    }
    std::wstring result = path.substr(0, rootLength);
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        if (i > 0)
            result += L'\\';
        result += steps[i];
    }
    // A trailing backslash is kept, except when only the root remains, which brings its own.
    if (!steps.empty() && path.back() == L'\\')
        result += L'\\';
    return result;
}

std::atomic<std::uint64_t> tokenCounter{0};

} // namespace

// lstat describes a link itself, so a link to a folder is a Link, not a Directory. Links in parent
// folders are still followed by the system. Pipes and sockets count as Device.
FileKind kindOf(const std::filesystem::path& path)
{
    struct stat info{};
    if (::lstat(systemPath(path).c_str(), &info) != 0)
        return isMissingError(errno) ? FileKind::Missing : FileKind::Error;
    if (S_ISLNK(info.st_mode))
        return FileKind::Link;
    if (S_ISDIR(info.st_mode))
        return FileKind::Directory;
    if (S_ISREG(info.st_mode))
        return FileKind::File;
    return FileKind::Device;
}

std::wstring longPath(const std::filesystem::path& path)
{
    std::wstring text;
    decodeUtf8(path.native(), [&](char32_t codePoint) { text.push_back(static_cast<wchar_t>(codePoint)); });
    // Must come before the prefix test and the normalising, which look for backslashes only.
    for (wchar_t& c : text)
        if (c == L'/')
            c = L'\\';
    if (text.size() >= 4 && text.compare(0, 4, L"\\\\?\\") == 0)
        return text; // already verbatim: Windows parses nothing in it
    // A relative path gets its separators changed and nothing more.
    const std::size_t rootLength = windowsRootLength(text);
    if (rootLength == 0)
        return text;
    text = normalWindowsPath(text, rootLength);
    // The length is measured after normalising. Windows does not resolve "." or ".." behind the
    // verbatim prefix, so they must be gone by now.
    if (text.size() >= 240)
    {
        // A server path needs the UNC form, where "UNC\" takes the place of its two leading
        // backslashes: "\\server\share" becomes "\\?\UNC\server\share".
        if (text.compare(0, 2, L"\\\\") == 0)
            return L"\\\\?\\UNC\\" + text.substr(2);
        return L"\\\\?\\" + text;
    }
    return text;
}

std::filesystem::path fromUtf8(std::string_view text)
{
    return std::filesystem::path(sanitizeUtf8(text));
}

// A name with ill-formed bytes changes here, so the text may not lead back to the same file.
std::string toUtf8(const std::filesystem::path& path)
{
    return sanitizeUtf8(path.native());
}

bool createDirectories(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return false;
    // Resolves "." and ".." in the text, so that the walk below creates no folder for a step that
    // ".." cancels.
    const std::filesystem::path normal = absolute.lexically_normal();

    std::filesystem::path prefix = normal.root_path();
    for (const auto& step : normal.relative_path())
    {
        if (step.empty())
            continue;
        prefix /= step;
        // An existing parent that this user may not write to must not stop the walk.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST && errno != EACCES)
            return false;
    }
    // The tolerated errors do not prove that a folder is there, since EEXIST is also given for a
    // file. This check decides, and it refuses a link as the last step.
    return kindOf(normal) == FileKind::Directory;
}

ReadResult readFile(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    ReadResult result;
    if (path.empty())
        return result;
    // Sorts out everything but regular files before opening, which gives the caller an exact
    // status. The open below must still handle a path that changed in the meantime.
    switch (kindOf(path))
    {
        case FileKind::Missing: result.status = ReadStatus::Missing; return result;
        case FileKind::Directory:
        case FileKind::Device: result.status = ReadStatus::NotRegular; return result;
        case FileKind::Link: result.status = ReadStatus::Link; return result;
        case FileKind::Error: result.status = ReadStatus::Error; return result;
        case FileKind::File: break;
    }

    // O_NONBLOCK keeps a pipe swapped in after the check from blocking the open.
    const int descriptor = ::open(systemPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
    {
        // ELOOP is the answer of O_NOFOLLOW to a link in the last place.
        const int error = errno;
        result.status = isMissingError(error) ? ReadStatus::Missing
                        : error == ELOOP      ? ReadStatus::Link
                                              : ReadStatus::Error;
        return result;
    }
    result.status = readOpenFile(descriptor, maxBytes, result.data);
    ::close(descriptor);
    if (result.status != ReadStatus::Ok)
        std::string().swap(result.data);
    return result;
}

// The caller keeps the descriptor and must close it. Reading starts at the current position, and
// data stays empty unless the result is Ok.
ReadStatus readOpenFile(int descriptor, std::uint64_t maxBytes, std::string& data)
{
    data.clear();
    struct stat info{};
    if (::fstat(descriptor, &info) != 0)
        return ReadStatus::Error;
    if (S_ISLNK(info.st_mode))
        return ReadStatus::Link;
    if (!S_ISREG(info.st_mode))
        return ReadStatus::NotRegular;
    const auto reportedSize = static_cast<std::uint64_t>(info.st_size);
    if (reportedSize > maxBytes)
        return ReadStatus::TooLarge;

    // One byte beyond the limit shows a file that grew while it was read. The buffer starts at the
    // reported size, not at the limit, and grows only while data keeps arriving.
    constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
    // Adding 1 to the largest value would wrap to 0 and read nothing.
    const std::uint64_t wanted = maxBytes == unbounded ? unbounded : maxBytes + 1;
    const std::uint64_t largestBuffer = std::min<std::uint64_t>(wanted, data.max_size());
    // The spare byte lets the final read report the end without growing the buffer: a 100-byte
    // file gets 101 bytes, one read fills 100 and the next returns 0. A file that reports size 0
    // but has content starts with 1 byte and grows.
    std::uint64_t capacity = std::min<std::uint64_t>(reportedSize + 1, largestBuffer);
    std::string buffer;
    try
    {
        buffer.resize(static_cast<std::size_t>(capacity));
    }
    catch (const std::bad_alloc&)
    {
        return ReadStatus::Error;
    }

    std::uint64_t filled = 0;
    while (filled < wanted)
    {
        if (filled == capacity)
        {
            if (capacity >= largestBuffer)
                return ReadStatus::Error; // more data than memory can hold, yet within the limit
            // Doubling keeps the number of copies low; the 4096 minimum avoids many tiny steps
            // after a small reported size.
            capacity = std::min<std::uint64_t>(std::max<std::uint64_t>(capacity * 2, 4096), largestBuffer);
            try
            {
                buffer.resize(static_cast<std::size_t>(capacity));
            }
            catch (const std::bad_alloc&)
            {
                return ReadStatus::Error;
            }
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(capacity - filled, largestReadPiece));
        const ssize_t got = ::read(descriptor, buffer.data() + filled, piece);
        if (got < 0)
        {
            // A signal interrupted the call before any data arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return ReadStatus::Error;
        }
        if (got == 0)
            break;
        filled += static_cast<std::uint64_t>(got);
    }
    // True only when the extra byte beyond the limit was filled.
    if (filled > maxBytes)
        return ReadStatus::TooLarge;
    buffer.resize(static_cast<std::size_t>(filled));
    data = std::move(buffer);
    return ReadStatus::Ok;
}

// Returns true when nothing is left at the path, so a missing file counts as success. Folders and
// devices are refused.
bool remove(const std::filesystem::path& path, bool allowLink)
{
    switch (kindOf(path))
    {
        case FileKind::Missing: return true;
        case FileKind::Directory:
        case FileKind::Device:
        case FileKind::Error: return false;
        case FileKind::Link:
            if (!allowLink)
                return false;
            break;
        case FileKind::File: break;
    }
    // unlink removes a link itself, whatever it points to, and never a folder.
    if (::unlink(systemPath(path).c_str()) == 0)
        return true;
    // Another process may have removed the file since the check.
    return errno == ENOENT;
}

std::string randomToken()
{
    // Each thread seeds its own generator, so no lock is needed.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        const std::uint64_t first = device();
        const std::uint64_t second = device();
        const auto clock = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return std::mt19937_64(clock ^ ((first << 32) | second));
    }();
    // The counter never repeats a value in practice and the multiplier is odd, so the terms differ
    // from call to call. Two threads whose generators happen to agree still get different tokens.
    const std::uint64_t counterTerm = tokenCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    const std::uint64_t value = generator() ^ counterTerm;

    static const char digits[] = "0123456789abcdef";
    std::string token(16, '0');
    // Writes the highest four bits first and keeps leading zeros, so the token always has 16
    // digits.
    for (int i = 0; i < 16; ++i)
        token[static_cast<std::size_t>(i)] = digits[(value >> (60 - 4 * i)) & 0xF];
    return token;
}

// Returns the first folder that accepts a new file, with its position in the list. Missing folders
// are created on the way and stay, even if the probe then fails.
std::optional<ProbeResult> probeWritable(const std::vector<std::filesystem::path>& candidates)
{
    for (std::size_t index = 0; index < candidates.size(); ++index)
    {
        const std::filesystem::path& folder = candidates[index];
        if (folder.empty() || !folder.is_absolute())
            continue;
        // A link is passed over here, even one that leads to a folder.
        const FileKind kind = kindOf(folder);
        if (kind != FileKind::Missing && kind != FileKind::Directory)
            continue;
        if (!createDirectories(folder) || kindOf(folder) != FileKind::Directory)
            continue;

        WriteOptions options;
        options.maxBytes = 1 << 20;
        options.mode = 0644;
        bool created = false;
        bool exists = false;
        // An actual write also reveals a read-only or full disk, which permission bits do not
        // show. The random name avoids clashes with other processes that probe the same folder.
        const auto probe = folder / (".zv-probe-" + randomToken());
        const WriteCode code = writeNewFile(probe, "probe\n", options, created, exists);
        // created can be true although the write failed later, so the cleanup does not depend on
        // code.
        if (created)
            remove(probe, false);
        if (code == WriteCode::Ok)
            return ProbeResult{folder, index};
    }
    return std::nullopt;
}

// The root itself is not within the root. For root "/a" the path "/a/b/../../c" normalises to
// "/c", whose relative form starts with ".." and is refused.
bool isWithin(const std::filesystem::path& root, const std::filesystem::path& path)
{
    if (root.empty() || path.empty())
        return false;
    const std::filesystem::path normalRoot = root.lexically_normal();
    const std::filesystem::path relative = path.lexically_normal().lexically_relative(normalRoot);
    if (relative.empty() || relative == ".")
        return false;
    std::vector<std::filesystem::path> steps;
    for (const auto& step : relative)
    {
        if (step == "..")
            return false;
        if (!step.empty() && step != ".")
            steps.push_back(step);
    }
    if (steps.empty() || kindOf(normalRoot) != FileKind::Directory)
        return false;

    // Walks down from the root one step at a time, because a link at any level could lead outside
    // although the text looks right.
    std::filesystem::path prefix = normalRoot;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        prefix /= steps[i];
        switch (kindOf(prefix))
        {
            // Nothing can exist below a missing step, so no link can follow and the text alone
            // decides.
            case FileKind::Missing: return true;
            case FileKind::Link:
            case FileKind::Error: return false;
            case FileKind::Directory: break;
            case FileKind::File:
            case FileKind::Device:
                // A file or device is acceptable only as the last step.
                if (i + 1 != steps.size())
                    return false;
                break;
        }
    }
    return true;
}

} // namespace zv::fs
