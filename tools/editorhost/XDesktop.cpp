#include "tools/editorhost/XDesktop.h"

// JUCE's own list of the descriptors its message loop waits on (marked internal, stable in 7.0.5).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <memory>
#include <vector>

#include <poll.h>

namespace XDesktop
{
    namespace
    {
        // A connection of our own for queries and client messages; JUCE's windows keep theirs.
        Display* display()
        {
            struct Closer { void operator() (Display* d) const { XCloseDisplay (d); } };
            static std::unique_ptr<Display, Closer> connection (XOpenDisplay (nullptr));
            return connection.get();
        }

        bool xdotool (juce::StringArray arguments, juce::String* output = nullptr)
        {
            arguments.insert (0, "xdotool");
            return run (arguments, output);
        }

        juce::Point<int> pointerPosition()
        {
            ::Window root = 0, child = 0;
            int x = 0, y = 0, windowX = 0, windowY = 0;
            unsigned int mask = 0;
            auto* d = display();

            if (d == nullptr || ! XQueryPointer (d, DefaultRootWindow (d), &root, &child, &x, &y, &windowX, &windowY, &mask))
                return { -1, -1 };

            return { x, y };
        }

        // "mousemove --sync" waits for the pointer to move, so it would wait for ever when the pointer
        // is there already: such moves are left out.
        void addMove (juce::StringArray& args, juce::Point<int> to, juce::Point<int>& pointer)
        {
            if (to != pointer)
                args.addArray (juce::StringArray { "mousemove", "--sync", juce::String (to.x), juce::String (to.y) });

            pointer = to;
        }

        // Window attributes, false for a window that does not exist. X reports a bad window through
        // the error handler, which by default ends the process, so errors are caught while asking.
        bool attributesOf (WindowId window, XWindowAttributes& attributes)
        {
            auto* d = display();

            if (d == nullptr || window == 0)
                return false;

            static bool failed = false;
            failed = false;
            XSync (d, False);
            auto* previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { failed = true; return 0; });
            const auto status = XGetWindowAttributes (d, window, &attributes);
            XSync (d, False);
            XSetErrorHandler (previous);
            return status != 0 && ! failed;
        }
    }

    // runDispatchLoopUntil polls with 1 ms sleeps, which would cost an idle editor's benchmark about a
    // percent of a core; between rounds this sleeps in poll() on the message loop's own descriptors
    // instead (JUCE's message queue, every X connection, the plug-in's run-loop handlers). The wait is
    // capped because X events Xlib has already read leave its descriptor quiet.
    void pump (int milliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        std::vector<pollfd> descriptors;

        for (;;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
            const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();

            if (remaining <= 0.0)
                return;

            descriptors.clear();

            for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
                descriptors.push_back ({ fd, POLLIN, 0 });

            poll (descriptors.data(), static_cast<nfds_t> (descriptors.size()),
                  static_cast<int> (std::ceil (std::min (remaining, 20.0))));
        }
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            pump (pollMs);
        }
    }

    bool run (const juce::StringArray& command, juce::String* output, int timeoutMs)
    {
        juce::ChildProcess child;

        if (! child.start (command, output != nullptr ? juce::ChildProcess::wantStdOut : 0))
            return false;

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (child.isRunning())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
            {
                child.kill();
                return false;
            }

            pump (1);
        }

        // Our tools print little, so the pipe holds all of it once the child has ended.
        if (output != nullptr)
            *output = child.readAllProcessOutput();

        return child.getExitCode() == 0;
    }

    // xdotool clamps a point off the screen to its edge, and "--sync" then waits for a move that never
    // comes: such input is refused at once.
    static bool onScreen (juce::Point<int> p)
    {
        return screenSize().contains (p);
    }

    bool moveTo (juce::Point<int> screen)
    {
        if (! onScreen (screen))
            return false;

        auto pointer = pointerPosition();
        juce::StringArray args;
        addMove (args, screen, pointer);
        return args.isEmpty() || xdotool (args);
    }

    bool click (juce::Point<int> screen, int button)
    {
        if (! onScreen (screen))
            return false;

        auto pointer = pointerPosition();
        juce::StringArray args;
        addMove (args, screen, pointer);
        args.addArray (juce::StringArray { "click", juce::String (button) });
        return xdotool (args);
    }

    bool mouseDown (int button)
    {
        return xdotool ({ "mousedown", juce::String (button) });
    }

    bool mouseUp (int button)
    {
        return xdotool ({ "mouseup", juce::String (button) });
    }

    bool drag (juce::Point<int> from, juce::Point<int> to, int steps, juce::ModifierKeys modifiers, int button, int holdMs)
    {
        if (! onScreen (from) || ! onScreen (to))
            return false;

        const auto keys = keyNamesOf (modifiers);
        auto pointer = pointerPosition();
        juce::StringArray args;
        addMove (args, from, pointer);

        if (! keys.isEmpty())
        {
            args.add ("keydown");
            args.addArray (keys);
        }

        args.addArray (juce::StringArray { "mousedown", juce::String (button), "sleep", "0.05" });
        steps = juce::jmax (1, steps);

        for (int i = 1; i <= steps; ++i)
        {
            addMove (args, from + (to - from) * i / steps, pointer);
            args.addArray (juce::StringArray { "sleep", "0.02" });
        }

        if (holdMs > 0)
            args.addArray (juce::StringArray { "sleep", juce::String (holdMs / 1000.0, 3) });

        args.addArray (juce::StringArray { "mouseup", juce::String (button) });

        if (! keys.isEmpty())
        {
            args.add ("keyup");
            args.addArray (keys);
        }

        return xdotool (args);
    }

    // Key events go to the focused window, which need not be the one under the pointer; a motion
    // event carries the new key state to the window under it, so the pointer steps aside and back.
    bool keyDown (const juce::StringArray& keys)
    {
        juce::StringArray args { "keydown" };
        args.addArray (keys);
        args.addArray (juce::StringArray { "mousemove_relative", "1", "0", "mousemove_relative", "--", "-1", "0" });
        return xdotool (args);
    }

    bool keyUp (const juce::StringArray& keys)
    {
        juce::StringArray args { "keyup" };
        args.addArray (keys);
        args.addArray (juce::StringArray { "mousemove_relative", "1", "0", "mousemove_relative", "--", "-1", "0" });
        return xdotool (args);
    }

    bool pressKeys (const juce::StringArray& keys)
    {
        juce::StringArray args { "key", "--delay", "30" };
        args.addArray (keys);
        return xdotool (args);
    }

    juce::StringArray keyNamesOf (juce::ModifierKeys modifiers)
    {
        juce::StringArray names;

        if (modifiers.isShiftDown())   names.add ("shift");
        if (modifiers.isCtrlDown())    names.add ("ctrl");
        if (modifiers.isAltDown())     names.add ("alt");

        return names;
    }

    bool isFlat (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        const auto first = pixels.getPixelColour (0, 0);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                if (pixels.getPixelColour (x, y) != first)
                    return false;

        return true;
    }

    // Read straight from the server (what ImageMagick's import does, without starting a process for
    // each picture), so that tests can watch the screen every few milliseconds.
    juce::Image screenshot (juce::Rectangle<int> area, const juce::File& png)
    {
        auto* d = display();

        if (d == nullptr || area.isEmpty())
            return {};

        const auto screen = screenSize();

        if (! screen.contains (area))
            return {};

        XImage* grabbed = XGetImage (d, DefaultRootWindow (d), area.getX(), area.getY(),
                                     static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()),
                                     AllPlanes, ZPixmap);

        if (grabbed == nullptr)
            return {};

        // A channel of a true-colour pixel, scaled to 8 bits whatever its mask.
        const auto channel = [] (unsigned long pixel, unsigned long mask) -> juce::uint8
        {
            if (mask == 0)
                return 0;

            int shift = 0;

            while (((mask >> shift) & 1) == 0)
                ++shift;

            const auto maximum = mask >> shift;
            return static_cast<juce::uint8> (((pixel & mask) >> shift) * 255 / maximum);
        };

        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto pixel = XGetPixel (grabbed, x, y);
                    pixels.setPixelColour (x, y, juce::Colour (channel (pixel, grabbed->red_mask),
                                                               channel (pixel, grabbed->green_mask),
                                                               channel (pixel, grabbed->blue_mask)));
                }
            }
        }

        XDestroyImage (grabbed);

        if (png != juce::File())
        {
            png.deleteFile();
            juce::FileOutputStream out (png);
            juce::PNGImageFormat format;

            if (! out.openedOk() || ! format.writeImageToStream (image, out))
                return {};
        }

        return image;
    }

    juce::Array<WindowId> findWindows (const juce::String& namePattern, bool onlyVisible)
    {
        juce::StringArray args { "search" };

        if (onlyVisible)
            args.add ("--onlyvisible");

        args.addArray (juce::StringArray { "--name", namePattern });
        juce::String output;
        juce::Array<WindowId> windows;

        // xdotool ends with status 1 when nothing matches.
        xdotool (args, &output);

        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.trim().containsOnly ("0123456789") && line.trim().isNotEmpty())
                windows.add (static_cast<WindowId> (line.trim().getLargeIntValue()));

        return windows;
    }

    bool closeWindow (WindowId window)
    {
        XWindowAttributes attributes;

        if (! attributesOf (window, attributes))
            return false;

        auto* d = display();
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long> (XInternAtom (d, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        const auto sent = XSendEvent (d, window, False, NoEventMask, &event) != 0;
        XFlush (d);
        return sent;
    }

    juce::String windowName (WindowId window)
    {
        juce::String name;
        return xdotool ({ "getwindowname", juce::String (window) }, &name) ? name.trimEnd() : juce::String();
    }

    juce::Rectangle<int> windowScreenBounds (WindowId window)
    {
        XWindowAttributes attributes;

        if (! attributesOf (window, attributes))
            return {};

        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display(), window, attributes.root, 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    bool isViewable (WindowId window)
    {
        XWindowAttributes attributes;
        return attributesOf (window, attributes) && attributes.map_state == IsViewable;
    }

    juce::Array<WindowId> childrenOf (WindowId window)
    {
        juce::Array<WindowId> result;
        XWindowAttributes attributes;

        if (! attributesOf (window, attributes))
            return result;

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display(), window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            for (unsigned int i = 0; i < count; ++i)
                result.add (children[i]);

            XFree (children);
        }

        return result;
    }

    juce::Rectangle<int> screenSize()
    {
        auto* d = display();

        if (d == nullptr)
            return {};

        return { DisplayWidth (d, DefaultScreen (d)), DisplayHeight (d, DefaultScreen (d)) };
    }
}
