#pragma once

#include "plugin/edit/Note.h"

#include <mutex>

namespace nurvo::edit
{

// The note clipboard of the whole process, shared by every lane of every plug-in instance. Holds notes only,
// unselected; every access copies under its own mutex.
class NoteClipboard
{
public:
    Notes contents() const;
    // An empty list leaves the clipboard as it was.
    void replace(Notes notes);
    bool empty() const;

private:
    mutable std::mutex mutex;
    Notes notes;
};

// Created on first use, destroyed at process exit.
NoteClipboard& clipboard();
bool clipboardEmpty();

} // namespace nurvo::edit
