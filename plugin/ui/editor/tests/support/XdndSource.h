#pragma once

// Xlib's names clash with the framework's: include this after the framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nurvo::ui::testing
{

// A drag source on an X connection of its own, speaking the X drag protocol (version 5) to a window of this
// process as another program's file manager would. It runs `pump` (the framework's message loop) while it
// waits for the target's answers, and waits for counts of answers, never for a time.
class XdndSource
{
  public:
    explicit XdndSource(std::function<void()> pump) : pumpMessages(std::move(pump))
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        for (auto& [name, atom] : std::vector<std::pair<const char*, Atom*>>{
                 {"XdndSelection", &selection}, {"XdndAware", &aware}, {"XdndEnter", &enter}, {"XdndPosition", &position},
                 {"XdndStatus", &status}, {"XdndLeave", &leave}, {"XdndDrop", &drop},
                 {"XdndFinished", &finished}, {"XdndActionCopy", &copy}, {"text/uri-list", &uriList}})
            *atom = XInternAtom(display, name, False);
    }

    ~XdndSource()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    XdndSource(const XdndSource&) = delete;
    XdndSource& operator=(const XdndSource&) = delete;

    bool connected() const { return display != nullptr; }

    struct Outcome
    {
        bool answered = false;  // every message got the answers it was waited for
        bool accepted = false;  // the last answer before the drop or the leave
        bool dropped = false;   // the source dropped (else it left)
        bool finished = false;  // the target confirmed the drop
    };

    // Drags the files over `target` along the root points; each move waits for `answersPerMove` answers (the
    // first message, before the target has the file list, for one). Then it drops when the last answer
    // accepted, or when `dropAnyway`, as a careless source would; otherwise it leaves.
    Outcome drag(::Window target, const std::vector<std::string>& paths, const std::vector<std::pair<int, int>>& path,
                 int answersPerMove, bool dropAnyway, int limit = 4000)
    {
        Outcome outcome;
        uris.clear();
        for (const std::string& file : paths)
            uris += "file://" + file + "\r\n";
        XSetSelectionOwner(display, selection, window, CurrentTime);
        answers = 0;
        lastAccepted = false;
        const int servedBefore = served;
        int expected = 1;
        send(target, enter, {static_cast<long>(window), versionFor(target) << 24, static_cast<long>(uriList), 0, 0});
        // The target asks for the file list once it has answered the first message.
        outcome.answered = waitFor([&] { return answers >= expected && served > servedBefore; }, limit);
        for (const auto& [x, y] : path)
        {
            expected += answersPerMove;
            send(target, position, {static_cast<long>(window), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
                                    static_cast<long>(copy)});
            outcome.answered = waitFor([&] { return answers >= expected; }, limit) && outcome.answered;
        }
        outcome.accepted = lastAccepted;
        if (outcome.accepted || dropAnyway)
        {
            outcome.dropped = true;
            targetFinished = false;
            send(target, drop, {static_cast<long>(window), 0, CurrentTime, 0, 0});
            outcome.finished = waitFor([&] { return targetFinished; }, limit);
        }
        else
        {
            send(target, leave, {static_cast<long>(window), 0, 0, 0, 0});
            XFlush(display);
        }
        XSetSelectionOwner(display, selection, None, CurrentTime);
        XFlush(display);
        return outcome;
    }

  private:
    // The protocol version both sides speak: this source's 5, or less when the target's window says so.
    long versionFor(::Window target)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        long version = 5;
        if (XGetWindowProperty(display, target, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &left, &data)
                == Success
            && data != nullptr && count == 1 && format == 32)
            version = std::min(version, *reinterpret_cast<long*>(data));
        if (data != nullptr)
            XFree(data);
        return version;
    }

    void send(::Window target, Atom type, std::vector<long> data)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size() && i < 5; ++i)
            event.xclient.data.l[i] = data[i];
        XSendEvent(display, target, False, NoEventMask, &event);
        XFlush(display);
    }

    // Handles the source's events (the target's answers and its requests for the file list) between turns of
    // the message loop until the condition holds or `limit` turns of about a millisecond each have passed.
    template <typename Condition> bool waitFor(Condition condition, int limit)
    {
        for (int turn = 0; turn < limit && !condition(); ++turn)
        {
            pumpMessages();
            while (XPending(display) > 0)
            {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
        }
        return condition();
    }

    void handle(const XEvent& event)
    {
        if (event.type == ClientMessage && event.xclient.message_type == status)
        {
            ++answers;
            lastAccepted = (event.xclient.data.l[1] & 1) != 0;
        }
        else if (event.type == ClientMessage && event.xclient.message_type == finished)
        {
            targetFinished = true;
        }
        else if (event.type == SelectionRequest)
        {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.target == uriList && request.property != None)
            {
                XChangeProperty(display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
            ++served;
        }
    }

    std::function<void()> pumpMessages;
    Display* display = nullptr;
    ::Window window = 0;
    Atom selection = 0, aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, copy = 0,
         uriList = 0;
    std::string uris;
    int answers = 0;
    int served = 0;
    bool lastAccepted = false;
    bool targetFinished = false;
};

} // namespace nurvo::ui::testing
