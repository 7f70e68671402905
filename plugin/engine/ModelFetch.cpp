/*
 * Downloads one model file over HTTP into a ".part" file under a folder named after its digest,
 * and renames it once length and SHA-256 agree with the manifest. fetch validates the manifest
 * entry, reconnects until a response is no longer a redirect, checks the headers against the
 * expected size, then streams the body to disk and hashes the result. The two address helpers are
 * plain string functions that supply the first address and each following one. The open stream is
 * registered with the cancel object so that another thread can interrupt it, and batchBytesDone is
 * updated together with the progress callback.
 */
#include "plugin/engine/ModelFetch.h"

#include "platform/PrivateFolders.h"
#include "plugin/engine/HttpStream.h"
#include "plugin/engine/ModelStore.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace nurvo::engine
{

std::atomic<std::int64_t> batchBytesDone{0};

namespace
{

constexpr int maxRedirects = 5;
constexpr double progressIntervalMs = 50.0;
constexpr int fileBufferBytes = 16384;
// 16 MiB. It caps the read buffer and keeps a chunk length well within the int that read takes.
constexpr std::int32_t largestChunkBytes = 16 << 20;

// Each tail is appended straight to downloadFailure, so it brings its own leading punctuation.
const std::string connectionTail = ". Check the internet connection, then press Try Again.";
const std::string redirectTail =
    ": the server sent it to an address Nurvo does not follow. Please try again later.";
const std::string wrongPartTail = ": the server sent the wrong part of a file. Press Try Again.";
const std::string somethingElseTail = ": the server sent something else than the engine file. Check the "
                                      "internet connection, then press Try Again.";
const std::string interruptedTail =
    ": the connection was interrupted. Check the internet connection, then press Try Again.";
const std::string wrongSizeTail = ": a file arrived with the wrong size. Press Try Again.";
const std::string damagedTail = ": a file arrived damaged (its SHA-256 does not match). Press Try Again.";

bool startsWith(const std::string& text, const std::string& prefix)
{
    // compare clips to the length of the text, so a text shorter than the prefix is just unequal
    // and needs no separate test.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The name becomes a path component under the digest folder: one plain component, nothing more.
bool isPlainFileName(const std::string& name)
{
    // "." and ".." would name the digest folder itself or its parent instead of a file in it.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

// A whole decimal number and nothing else.
std::optional<std::int64_t> parseCount(const std::string& text)
{
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the multiplication below
    // cannot overflow.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string trimmed(const juce::String& text)
{
    return text.trim().toStdString();
}

std::string saveTail(const juce::File& downloadFolder)
{
    return ": it could not be saved in " + downloadFolder.getFullPathName().toStdString() +
           ". Check the free disk space, then press Try Again.";
}

// Keeps the stream registered with the cancel object only while it lives.
struct ActiveStream
{
    explicit ActiveStream(DownloadCancel& owner) : cancel(owner) {}
    // The destructor body runs before the members are destroyed, so the cancel object lets go of
    // the pointer before the stream is freed, on every way out of fetch.
    ~ActiveStream() { cancel.setActive(nullptr); }
    DownloadCancel& cancel;
    std::unique_ptr<HttpStream> stream;
};

} // namespace

std::string modelAddress(const juce::String& baseUrl, const ModelFile& model)
{
    auto base = baseUrl.toStdString();
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    static const std::string kept = ",$_-.*!'()";
    std::string escaped;
    // The bytes must be unsigned: a negative char would be widened and print more than two hex
    // digits. UTF-8 is escaped byte by byte, so "a b" becomes "a%20b" and "é" becomes "%C3%A9".
    for (const unsigned char c : model.name)
    {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || kept.find(static_cast<char>(c)) != std::string::npos)
            escaped += static_cast<char>(c);
        else
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    return base + "/" + model.sha256 + "/" + escaped;
}

std::optional<std::string> redirectAddress(const std::string& current, const std::string& location,
                                           int redirectsSoFar)
{
    std::string next;
    if (startsWith(location, "http://") || startsWith(location, "https://"))
        next = location;
    else if (startsWith(location, "/"))
    {
        const auto schemeEnd = current.find("://");
        if (schemeEnd != std::string::npos)
        {
            // The search starts behind "://", so it finds the slash that ends the host. Without a
            // path hostEnd is npos and substr returns the entire current address.
            const auto hostEnd = current.find('/', schemeEnd + 3);
            next = current.substr(0, hostEnd) + location;
        }
    }
    // The count excludes the redirect being judged: 0 to 4 pass, 5 is refused. A location that
    // matched neither form above leaves next empty and is refused too.
    if (redirectsSoFar >= maxRedirects || next.empty())
        return std::nullopt;
    if (!startsWith(next, "http://") && !startsWith(next, "https://"))
        return std::nullopt;
    if (startsWith(current, "https://") && !startsWith(next, "https://"))
        return std::nullopt;
    return next;
}

Step fetch(const ModelFile& model, const juce::String& baseUrl, const juce::File& downloadFolder,
           std::int64_t earlierBytes, std::int64_t batchTotal, const DownloadProgress& progress,
           DownloadCancel& cancel, const DownloadOptions& options, std::string& error)
{
    // Sets the error text and the result together; the Done and Cancelled exits leave error
    // untouched.
    const auto fail = [&](const std::string& tail)
    {
        error = std::string(downloadFailure) + tail;
        return Step::Failed;
    };
    // Paths are built only from a checked digest and a plain name, never from other manifest text.
    if (!isLowerHexDigest(model.sha256) || !isPlainFileName(model.name) || model.size < 1)
        return fail(saveTail(downloadFolder));

    const auto digestFolder = downloadFolder.getChildFile(juce::String(model.sha256));
    const auto name = juce::String::fromUTF8(model.name.c_str());
    const auto finalFile = digestFolder.getChildFile(name);
    const auto partFile = digestFolder.getChildFile(name + ".part");

    std::int64_t resume = partFile.existsAsFile() ? partFile.getSize() : 0;
    // With a model of 1000 bytes, a part of 400 continues at byte 400, while a part of 1000 or
    // more leaves nothing to request and starts over at 0.
    if (resume < 0 || resume >= model.size)
        resume = 0;

    ActiveStream active(cancel);
    std::string address = modelAddress(baseUrl, model);
    int redirects = 0;
    int status = 0;
    for (;;)
    {
        // On a further round the old stream is unregistered before it is destroyed, or a cancel
        // could reach a freed object.
        cancel.setActive(nullptr);
        active.stream.reset();
        HttpStream::Options request;
        request.connectTimeoutMs = options.connectTimeoutMs;
        request.readTimeoutMs = options.connectTimeoutMs;
        if (resume > 0)
            request.headers.push_back("Range: bytes=" + std::to_string(resume) + "-");
        active.stream = std::make_unique<HttpStream>(address, request);
        // Registered before connecting, so that a cancel can interrupt the connection attempt as
        // well.
        if (!cancel.setActive(active.stream.get()))
            return Step::Cancelled;

        const bool connected = active.stream->connect();
        // Tested before the connection result, since an aborted attempt would otherwise be
        // reported as a network failure.
        if (cancel.isCancelled())
            return Step::Cancelled;
        status = active.stream->statusCode();
        if (!connected || status <= 0)
            return fail(connectionTail);

        if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        {
            const auto location = trimmed(juce::String(active.stream->header("Location")));
            const auto next = redirectAddress(address, location, redirects);
            if (!next)
                return fail(redirectTail);
            address = *next;
            ++redirects;
            continue;
        }
        break;
    }

    const auto header = [&active](const char* name)
    { return trimmed(juce::String(active.stream->header(name))); };
    if (status == 206 && resume > 0)
    {
        const auto range = header("Content-Range");
        // The body must begin exactly at the requested offset, or it would be written to the wrong
        // place in the file.
        if (!startsWith(range, "bytes " + std::to_string(resume) + "-"))
            return fail(wrongPartTail);
        const auto slash = range.rfind('/');
        const auto whole = trimmed(juce::String(range.substr(slash + 1)));
        // For "bytes 400-999/1000" whole is "1000". A "*" means the server gives no total and is
        // accepted; text that is no number yields nullopt, which never equals the size.
        if (whole != "*" && parseCount(whole) != model.size)
            return fail(somethingElseTail);
    }
    else if (status == 200)
    {
        const auto length = header("Content-Length");
        const auto encoding = juce::String(header("Content-Encoding"));
        // Only the length of an unencoded body can be compared with the file size. A missing
        // length passes here, and the size is checked after the transfer.
        if ((encoding.isEmpty() || encoding.equalsIgnoreCase("identity")) && !length.empty() &&
            parseCount(length) != model.size)
            return fail(somethingElseTail);
        // The server sends the file from its beginning, so the kept part is discarded by the
        // truncation below.
        resume = 0;
    }
    else
        return fail(": the server answered HTTP " + std::to_string(status) + ". Please try again later.");

    if (!platform::createPrivateFolder(digestFolder))
        return fail(saveTail(downloadFolder));

    std::int64_t onDisk = resume;
    {
        // The enclosing block closes this stream before the file is measured, hashed and renamed.
        // An existing file is opened at its end, hence the explicit positioning.
        juce::FileOutputStream out(partFile, fileBufferBytes);
        if (!out.openedOk())
            return fail(saveTail(downloadFolder));
        if (resume == 0)
        {
            if (!out.setPosition(0) || out.truncate().failed())
                return fail(saveTail(downloadFolder));
        }
        else if (!out.setPosition(resume))
            return fail(saveTail(downloadFolder));

        batchBytesDone.store(earlierBytes + resume);
        if (progress)
            progress(earlierBytes + resume, batchTotal);

        const auto chunk = std::clamp(options.chunkBytes, std::int32_t{1}, largestChunkBytes);
        std::vector<char> buffer(static_cast<std::size_t>(chunk));
        double lastReport = juce::Time::getMillisecondCounterHiRes();
        while (onDisk < model.size && !cancel.isCancelled())
        {
            // Never asks for more than is missing, so a longer body cannot push the file past the
            // manifest size.
            const auto wanted = static_cast<int>(std::min<std::int64_t>(model.size - onDisk, chunk));
            const int got = active.stream->read(buffer.data(), wanted);
            if (got < 1)
                break;
            if (!out.write(buffer.data(), static_cast<std::size_t>(got)))
            {
                out.flush();
                return fail(saveTail(downloadFolder));
            }
            onDisk += got;
            const double now = juce::Time::getMillisecondCounterHiRes();
            // Reports are at least 50 ms apart, but the last byte is reported regardless.
            if (now - lastReport >= progressIntervalMs || onDisk == model.size)
            {
                batchBytesDone.store(earlierBytes + onDisk);
                if (progress)
                    progress(earlierBytes + onDisk, batchTotal);
                lastReport = now;
            }
        }
        out.flush();
        // Buffered data may fail to reach the disk only at the flush, so the status is read after
        // it.
        if (out.getStatus().failed())
            return fail(saveTail(downloadFolder));
    }
    cancel.setActive(nullptr);
    active.stream.reset();

    // The part file stays in both cases, and the next call resumes from it.
    if (onDisk < model.size)
        return cancel.isCancelled() ? Step::Cancelled : fail(interruptedTail);
    if (partFile.getSize() != model.size)
    {
        partFile.deleteFile();
        return fail(wrongSizeTail);
    }
    const auto digest = sha256OfFile(partFile, [&cancel] { return cancel.isCancelled(); });
    // A cancelled hash returns an empty digest; without this test the mismatch below would delete
    // a good part file.
    if (cancel.isCancelled())
        return Step::Cancelled;
    if (digest != model.sha256)
    {
        partFile.deleteFile();
        return fail(damagedTail);
    }
    if (std::rename(partFile.getFullPathName().toRawUTF8(), finalFile.getFullPathName().toRawUTF8()) != 0)
        return fail(saveTail(downloadFolder));
    // Recorded after the rename because the memo is keyed by full path; checkModelFile can then
    // accept the file without hashing it again.
    rememberVerifiedFile(finalFile, digest);
    return Step::Done;
}

} // namespace nurvo::engine
