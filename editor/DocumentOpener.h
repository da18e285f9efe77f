#pragma once

#include <juce_core/juce_core.h>

// Opening a document with the desktop's default application for its type.
namespace DocumentOpener
{
    // Hands the file to the desktop's opener (on Linux "xdg-open", found on PATH, given the path as one
    // argument: no shell reads it, and a file with an execute bit is opened, never run). False when there
    // is no opener or it could not be started.
    bool open (const juce::File& file);
}
