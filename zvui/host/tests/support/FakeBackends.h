/*
 * Stands in for the renderer's back ends and painter, so that frames can run without a graphics
 * device. The GPU back end draws nothing: it hands out scripted answers and notes which thread
 * rendered or presented, under a mutex where queues and names are shared. The raster side does
 * write pixels, but only for filled rectangles, through a painter that makes a context per frame.
 * A view of one colour gives such a frame something to draw.
 */
#pragma once

#include "zvui/core/FingerprintPaintContext.h"
#include "zvui/core/View.h"
#include "zvui/host/RasterFramePainter.h"
#include "zvui/host/RenderBackend.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zvui::testing
{

inline std::string currentThreadName()
{
    // Zeroed, so the result is an empty name if the call fails. Linux names need 16 bytes, which
    // fit.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A GPU back end whose answers the test scripts; it counts the calls the controller makes. The answers and
// counters that a render thread reads are atomic, so a test may change them while frames run.
class FakeGpuBackend final : public RenderBackend
{
  public:
    RenderBackendError attachAnswer = RenderBackendError::None;
    // Not guarded by the mutex, unlike the present queue, so it must not be filled while another
    // thread may attach.
    std::deque<RenderBackendError> attachQueue; // answers taken first, one per attach
    std::atomic<RenderBackendError> resizeAnswer{RenderBackendError::None};
    std::atomic<RenderBackendError> renderAnswer{RenderBackendError::None};
    std::atomic<RenderBackendError> presentAnswer{RenderBackendError::None};
    std::atomic<bool> ready{true};
    std::string adapter = "Test Adapter";
    std::string identity = "luid=0x00000000:0x00000001 vendor=0x1234 device=0x5678";
    int64_t nativeCode = 0;
    int attachCalls = 0;
    std::atomic<int> renderCalls{0};
    std::atomic<int> presentCalls{0};
    std::atomic<bool> suspended{false};

    // Present answers taken before presentAnswer, one per present.
    void queuePresentAnswers(std::initializer_list<RenderBackendError> answers)
    {
        // A render thread may be taking an answer at this moment. New answers go behind those
        // still waiting.
        std::lock_guard guard(mutex);
        presentQueue.insert(presentQueue.end(), answers);
    }
    // The names of the threads that rendered and presented, in call order.
    std::vector<std::string> renderThreads() const
    {
        // The copy is made under the lock, so the caller can examine it while more frames run.
        std::lock_guard guard(mutex);
        return renderThreadNames;
    }
    std::vector<std::string> presentThreads() const
    {
        std::lock_guard guard(mutex);
        return presentThreadNames;
    }

    RenderBackendKind kind() const override { return RenderBackendKind::Gpu; }
    std::string adapterName() const override { return adapter; }
    std::string adapterIdentity() const override { return identity; }
    int64_t nativeErrorCode() const override { return nativeCode; }
    RenderBackendError attach(void*) override
    {
        // Counted before the answer is chosen, so failed attempts count too. With two queued
        // answers the third attach returns attachAnswer.
        ++attachCalls;
        if (!attachQueue.empty())
        {
            const RenderBackendError answer = attachQueue.front();
            attachQueue.pop_front();
            return answer;
        }
        return attachAnswer;
    }
    void detach() override {}
    RenderBackendError resize(Size, float) override { return resizeAnswer; }
    void setSuspended(bool value) override { suspended = value; }
    void setOffscreenMode(bool) override {}
    void setVisibleRegion(const VisibleRegion&) override {}
    // The view is not painted and the dirty rectangles are ignored; only the call is recorded.
    RenderBackendError render(View&, std::span<const Rect>) override
    {
        {
            std::lock_guard guard(mutex);
            // The name is stored before the counter rises, so a test that has seen n renders finds
            // at least n names.
            renderThreadNames.push_back(currentThreadName());
        }
        ++renderCalls;
        return renderAnswer;
    }
    PixelCopy readPixels() override { return {}; }
    RenderBackendError present() override
    {
        // Held for the whole call, so the name, the count and the answer taken from the queue
        // belong to the same present.
        std::lock_guard guard(mutex);
        presentThreadNames.push_back(currentThreadName());
        ++presentCalls;
        if (!presentQueue.empty())
        {
            const RenderBackendError answer = presentQueue.front();
            presentQueue.pop_front();
            return answer;
        }
        return presentAnswer;
    }
    PixelView pixels() const override { return {}; }
    bool isReady() const override { return ready; }
    // A frame may start at once and waiting never blocks, so nothing here paces the caller.
    bool frameReady() override { return true; }
    bool waitForFrame(int64_t) override { return true; }
    std::function<void()> frameHook() const override { return {}; }
    void setSharedDevice(bool, int) override {}
    // The hook is dropped and frameHook returns an empty one, so this back end never calls back.
    void setFrameHook(std::function<void()>) override {}
    void* frameWaitHandle() const override { return nullptr; }
    void noteFrameWaitSignalled() override {}

  private:
    // Mutable because the const getters lock it as well.
    mutable std::mutex mutex;
    std::deque<RenderBackendError> presentQueue;
    std::vector<std::string> renderThreadNames;
    std::vector<std::string> presentThreadNames;
};

// Fills rectangles straight into the raster pixels, inside the clip of the frame; everything else is only
// fingerprinted. Enough to read back what a frame drew.
class PixelFillContext final : public FingerprintPaintContext
{
  public:
    // The target is copied, but its pixel pointer still refers to memory of the caller, which must
    // outlive the context.
    explicit PixelFillContext(const RasterTarget& target)
        : FingerprintPaintContext(0, nullptr), target(target)
    {
    }

    void save() override
    {
        FingerprintPaintContext::save();
        // Saving repeats the current offset on top of the stack. Later translations change only
        // that copy, and restore drops it.
        offsets.push_back(offsets.back());
    }
    void restore() override
    {
        FingerprintPaintContext::restore();
        // The first offset is never popped, so offsets.back() stays valid even after one restore
        // too many.
        if (offsets.size() > 1)
            offsets.pop_back();
    }
    void translate(Point offset) override
    {
        FingerprintPaintContext::translate(offset);
        offsets.back().x += offset.x;
        offsets.back().y += offset.y;
    }
    void fillRect(const Rect& rect, Colour colour) override
    {
        FingerprintPaintContext::fillRect(rect, colour);
        const float scale = target.backingScale;
        // Offset first, then scale, then cut to the clip, with right and bottom exclusive. At
        // scale 2 a rectangle at 10, 5 of size 10 x 5 covers x 20 to 39 and y 10 to 19. Casting
        // truncates, so partly covered pixels are not blended.
        const int left = std::max(target.clipX, static_cast<int>((rect.x + offsets.back().x) * scale));
        const int top = std::max(target.clipY, static_cast<int>((rect.y + offsets.back().y) * scale));
        const int right = std::min(target.clipX + target.clipWidth,
                                   static_cast<int>((rect.right() + offsets.back().x) * scale));
        const int bottom = std::min(target.clipY + target.clipHeight,
                                    static_cast<int>((rect.bottom() + offsets.back().y) * scale));
        // A rectangle wholly outside the clip ends with right not above left or bottom not above
        // top, and the loops do nothing.
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
            {
                uint8_t* pixel = target.pixels + static_cast<std::size_t>(y) * target.rowBytes + 4u * x;
                // Bytes lie as blue, green, red, alpha. They replace what was there, even for a
                // translucent colour.
                pixel[0] = colour.blue();
                pixel[1] = colour.green();
                pixel[2] = colour.red();
                pixel[3] = colour.alpha();
            }
    }

    int unbalanced = 0;

  private:
    RasterTarget target;
    std::vector<Point> offsets{Point{}};
};

class PixelFillPainter final : public RasterFramePainter
{
  public:
    bool typefaces = true;
    bool failFinish = false;
    // Counts the frames begun, including those whose finish fails.
    int contexts = 0;

    bool typefacesReady() const override { return typefaces; }
    std::unique_ptr<PaintContext> begin(const RasterTarget& target, float) override
    {
        ++contexts;
        return std::make_unique<PixelFillContext>(target);
    }
    // Takes the context over and destroys it. The pixels were written during painting, so a
    // scripted failure changes only the answer.
    bool finish(std::unique_ptr<PaintContext>) override { return !failFinish; }
};

// A view that fills its bounds with one colour.
class SolidView : public View
{
  public:
    explicit SolidView(Colour fill) : fill(fill) {}
    // Uses the local bounds, so the position in the frame comes from the translation made before
    // this call.
    void paint(PaintContext& context) override { context.fillRect(localBounds(), fill); }

  private:
    Colour fill;
};

} // namespace zvui::testing
