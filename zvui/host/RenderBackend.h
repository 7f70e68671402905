#pragma once

#include "zvui/core/Geometry.h"
#include "zvui/host/RenderTypes.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace zvui
{

class View;

// An owned copy of a frame's pixels (32-bit BGRA premultiplied, rows top down).
struct PixelCopy
{
    RenderBackendError error = RenderBackendError::None;
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t rowBytes = 0;
};

// One way of drawing a view tree. Every operation answers with an error code instead of throwing; the
// controller calls a back end from one thread at a time.
class RenderBackend
{
  public:
    virtual ~RenderBackend() = default;
    virtual RenderBackendKind kind() const = 0;
    virtual std::string adapterName() const = 0;
    virtual std::string adapterIdentity() const = 0;
    virtual int64_t nativeErrorCode() const = 0;
    virtual RenderBackendError attach(void* nativeWindow) = 0;
    virtual void detach() = 0;
    virtual RenderBackendError resize(Size logical, float scale) = 0;
    virtual void setSuspended(bool suspended) = 0;
    virtual void setOffscreenMode(bool offscreen) = 0;
    virtual void setVisibleRegion(const VisibleRegion& region) = 0;
    virtual RenderBackendError render(View& root, std::span<const Rect> dirty) = 0;
    virtual PixelCopy readPixels() = 0;
    virtual RenderBackendError present() = 0;
    virtual PixelView pixels() const = 0;
    virtual bool isReady() const = 0;
    virtual bool frameReady() = 0;
    virtual bool waitForFrame(int64_t milliseconds) = 0;
    virtual std::function<void()> frameHook() const = 0;
    virtual void setSharedDevice(bool shared, int lane) = 0;
    virtual void setFrameHook(std::function<void()> hook) = 0;
    virtual void* frameWaitHandle() const = 0;
    virtual void noteFrameWaitSignalled() = 0;
};

} // namespace zvui
