#pragma once

namespace zvui::jucehost
{

class SkiaEditorComponent;

// The tree lock as code outside the host takes it; it also counts the thread's host lock depth, so that no
// frame is painted from inside a callback the editor runs while holding the lock.
class ScopedTreeLock
{
  public:
    explicit ScopedTreeLock(SkiaEditorComponent& component);
    ~ScopedTreeLock();
    ScopedTreeLock(const ScopedTreeLock&) = delete;
    ScopedTreeLock& operator=(const ScopedTreeLock&) = delete;

    static int hostLockDepth();

  private:
    SkiaEditorComponent& component;
};

} // namespace zvui::jucehost
