#pragma once

#include "plugin/ui/lanes/EditInput.h"
#include "plugin/ui/lanes/FaceView.h"
#include "zvui/core/FingerprintPaintContext.h"
#include "zvui/core/tests/support/RecordingPaintContext.h"

#include <string>
#include <vector>

namespace nurvo::ui::testing
{

using zvui::testing::PaintRecord;
using zvui::testing::RecordingPaintContext;

// A pointer event at a point of the root, with these buttons held.
inline zvui::PointerEvent pointerAt(float x, float y, uint8_t buttons = 1)
{
    zvui::PointerEvent event;
    // The local and the root position are the same here, which fits a view whose corner is the
    // root's. For a view placed elsewhere the caller has to adjust the local one.
    event.position = {x, y};
    event.rootPosition = {x, y};
    event.buttons = buttons;
    return event;
}

// Calls paint directly, without a window or a parent. The caller must keep the returned context
// for as long as it uses pointers to its records.
inline RecordingPaintContext paintOf(zvui::View& view)
{
    RecordingPaintContext context;
    view.paint(context);
    return context;
}

// The context is built with the same arguments on every call, so two hashes can be compared to see
// whether a view's painting changed.
inline uint64_t fingerprintOf(zvui::View& view)
{
    zvui::FingerprintPaintContext context(7, nullptr);
    view.paint(context);
    return context.hash();
}

// The records of one operation in one colour, given as ARGB.
inline std::vector<const PaintRecord*> recordsIn(const RecordingPaintContext& context,
                                                 const std::string& operation, uint32_t colour)
{
    std::vector<const PaintRecord*> found;
    for (const PaintRecord* record : context.all(operation))
        if (record->colour == argb(colour))
            found.push_back(record);
    return found;
}

// Finds the first text that matches in full, not in part. The result is null if nothing matches,
// so check it before reading the record.
inline const PaintRecord* textRecord(const RecordingPaintContext& context, const std::string& text)
{
    for (const PaintRecord* record : context.all("drawText"))
        if (record->text == text)
            return record;
    return nullptr;
}

// Remembers every call a strip forwards.
struct RecordingInput : EditInput
{
    // One logged call. Lane and phase stay at -1 where the call has none, and the flag carries key
    // down or focus gained.
    struct Call
    {
        std::string slot;
        int lane = -1;
        int phase = -1;
        zvui::Point position;
        bool flag = false;
    };

    std::vector<Call> calls;
    bool answer = true;
    zvui::CursorKind cursorAnswer = zvui::CursorKind::Crosshair;

    bool lanePointer(int lane, PointerPhase phase, const zvui::PointerEvent&, zvui::Point p) override
    {
        calls.push_back({"lanePointer", lane, static_cast<int>(phase), p, false});
        return answer;
    }
    bool laneWheel(int lane, const zvui::WheelEvent&, zvui::Point p) override
    {
        calls.push_back({"laneWheel", lane, -1, p, false});
        return answer;
    }
    bool laneKey(int lane, const zvui::KeyEvent&, bool down) override
    {
        calls.push_back({"laneKey", lane, -1, {}, down});
        return answer;
    }
    void laneFocusChanged(int lane, bool focused) override
    {
        calls.push_back({"laneFocusChanged", lane, -1, {}, focused});
    }
    zvui::CursorKind laneCursor(int lane, zvui::Point p) override
    {
        calls.push_back({"laneCursor", lane, -1, p, false});
        return cursorAnswer;
    }
    bool rulerPointer(PointerPhase phase, const zvui::PointerEvent&, zvui::Point p) override
    {
        calls.push_back({"rulerPointer", -1, static_cast<int>(phase), p, false});
        return answer;
    }
    bool audioPointer(PointerPhase phase, const zvui::PointerEvent&, zvui::Point p) override
    {
        calls.push_back({"audioPointer", -1, static_cast<int>(phase), p, false});
        return answer;
    }
};

} // namespace nurvo::ui::testing
