#pragma once

#include <juce_core/juce_core.h>

/** The folder the editor's "Load IR..." chooser opens in: the one the user
    last took an IR file from, kept in a settings file of its own; and in the
    same file the folder of the user's own sounds. The editor
    lives in the application and in the plug-ins alike, and a plug-in has no
    settings of the application to keep it in, so it goes into
    "<product>-files.xml" beside the application's settings (the user's
    application-data folder, under ".vuro-audio-plugins"), in the framework's
    properties-file XML, and is written at once.

    The file is read with the checks every XML text from outside gets
    (XmlText): a damaged or hostile file is ignored, and overwritten with the
    next folder. Message thread.
*/
namespace IRFolderSetting
{
    /** The settings file for the product `productName`. */
    juce::File defaultFile (const juce::String& productName);

    /** The keys of the folders the file keeps: the last IR file's, and the
        folder of the user's own sounds (the sound menus list it). */
    inline constexpr const char* irFolderKey = "lastIRFolder";
    inline constexpr const char* soundsFolderKey = "soundsFolder";

    /** The folder stored under `key` in `settings`; an invalid File when
        there is none, the file cannot be read, or what it holds is not a
        full path. */
    juce::File read (const juce::File& settings, const char* key = irFolderKey);

    /** Stores `folder` under `key` in `settings` now, keeping what the file
        holds under other keys. False when it cannot be written. */
    bool write (const juce::File& settings, const juce::File& folder, const char* key = irFolderKey);

    /** Where the chooser opens: the remembered folder while it exists, else
        the folder of the microphone's current file while that exists, else
        the user's home folder. */
    juce::File chooserFolder (const juce::File& remembered, const juce::File& currentFile);
}
