#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The X server as a user and a window manager would use it: pointer and keys through xdotool,
// screenshots read from the server, top-level windows found by name and asked to close. Everything
// runs on the message thread, which keeps being pumped while a tool runs, so the windows of this
// process (the hosted editor above all) see the input as it happens. Coordinates are screen pixels.
namespace XDesktop
{
    using WindowId = unsigned long;

    // Runs the message loop for the given time.
    void pump (int milliseconds);

    // Pumps until the condition holds (checked every pollMs); false when the timeout passed first.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 10);

    // Runs a command to its end while pumping; false when it could not start, failed or overran.
    bool run (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 20000);

    bool moveTo (juce::Point<int> screen);
    bool click (juce::Point<int> screen, int button = 1);

    // A button pressed or released where the pointer is, for input that must be timed from the press.
    bool mouseDown (int button = 1);
    bool mouseUp (int button = 1);

    // Presses at `from`, moves in `steps` steps to `to`, stays there for holdMs and releases, with the
    // modifiers held throughout.
    bool drag (juce::Point<int> from, juce::Point<int> to, int steps = 10,
               juce::ModifierKeys modifiers = {}, int button = 1, int holdMs = 0);

    // xdotool key names ("ctrl", "alt", "shift", "Escape", "Return", "Down"...). Holding and
    // releasing also nudge the pointer by a pixel and back, so the window under it sees the new
    // modifier state even when the keyboard focus is elsewhere.
    bool keyDown (const juce::StringArray& keys);
    bool keyUp (const juce::StringArray& keys);
    bool pressKeys (const juce::StringArray& keys);    // each pressed and released in turn
    juce::StringArray keyNamesOf (juce::ModifierKeys modifiers);

    // The screen area as an image, read from the server's root window (a few milliseconds for an
    // editor); also written to `png` when one is given. An invalid image when the area is not all on
    // the screen or the capture failed.
    juce::Image screenshot (juce::Rectangle<int> screenArea, const juce::File& png = {});

    // True when every pixel has the colour of the first: a window that is mapped but not yet painted.
    bool isFlat (const juce::Image& image);

    // Top-level or other windows whose name matches the regular expression (xdotool search --name).
    juce::Array<WindowId> findWindows (const juce::String& namePattern, bool onlyVisible = true);

    // Sends WM_DELETE_WINDOW, as a window manager's close button does.
    bool closeWindow (WindowId window);

    juce::String windowName (WindowId window);
    juce::Rectangle<int> windowScreenBounds (WindowId window);   // empty when there is no such window
    bool isViewable (WindowId window);
    juce::Array<WindowId> childrenOf (WindowId window);
    juce::Rectangle<int> screenSize();
}
