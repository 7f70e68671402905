/*
 * Keeps one process-wide note list behind a mutex and trades in whole lists, never references.
 */
#include "plugin/edit/Clipboard.h"

namespace nurvo::edit
{

Notes NoteClipboard::contents() const
{
    const std::lock_guard lock(mutex);
    return notes;
}

void NoteClipboard::replace(Notes replacement)
{
    if (replacement.empty())
        return;
    for (Note& note : replacement)
        note.selected = false;
    const std::lock_guard lock(mutex);
    // The old notes end up in the parameter, which outlives the lock, so freeing them does not
    // hold up other threads.
    notes.swap(replacement);
}

bool NoteClipboard::empty() const
{
    const std::lock_guard lock(mutex);
    return notes.empty();
}

NoteClipboard& clipboard()
{
    static NoteClipboard instance;
    return instance;
}

bool clipboardEmpty()
{
    return clipboard().empty();
}

} // namespace nurvo::edit
