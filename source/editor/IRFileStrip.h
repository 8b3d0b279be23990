#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

#include "editor/EditorLayout.h"
#include "irlibrary/OwnIRFile.h"

class Speaker_QuillamoreCabsAudioProcessor;

/** The strip under the tone controls with the microphones' own IR files.

    Per microphone: the source it plays (its file's name, or "Library"), a
    "Library" / "File" switch (the two states of "micN_uses_ir_file"),
    previous and next buttons that step through the audio files of the
    current file's folder in name order and wrap, and "Load IR...", an
    asynchronous file chooser that opens in the folder last used
    (IRFolderSetting). Between the two columns "Align", which sets the
    microphones' delays and mic 2's polarity so that mic 2 lines up with
    mic 1 (MicAlignment), and its result.

    Files are read on the processor's loader thread (loadMicIRFile); the
    strip shows what the processor reports at each refresh. A switch writes
    its row with setParameterNotifyingHost, then raises the microphone's load
    request, as the panel's library controls do. Message thread only.
*/
class IRFileStrip final : public juce::Component,
                          private juce::Button::Listener
{
public:
    explicit IRFileStrip (Speaker_QuillamoreCabsAudioProcessor&);
    ~IRFileStrip() override;

    /** Shows each microphone's source and switch as the processor has them
        now; the editor calls it at every tick. */
    void refresh();

    void resized() override;

    //==============================================================================
    /** Reads `file` for microphone 1 or 2 (on the processor's loader thread)
        and remembers its folder for the chooser. Returns at once. */
    void loadFile (int micNumber, const juce::File& file);

    /** Loads the audio file before (-1) or after (+1) the microphone's current
        file in its folder (OwnIRFile::neighbour). Nothing happens when the
        microphone has no file or its folder holds no other audio file. */
    void step (int micNumber, int direction);

    /** The microphone plays its library choice (false) or its own file (true,
        when it has one), from its next load on. */
    void useFile (int micNumber, bool file);

    /** Opens the chooser for microphone 1 or 2 (asynchronously: the strip
        returns at once; the choice is loaded when the user makes it). */
    void openChooser (int micNumber);

    /** Where the chooser for microphone 1 or 2 opens: IRFolderSetting's
        folder for the stored setting and the microphone's current file. */
    juce::File getChooserFolder (int micNumber) const;

    /** True while a chooser that openChooser opened is showing. */
    bool isChooserOpen() const noexcept   { return chooser != nullptr; }

    /** Closes an open chooser without a choice. */
    void closeChooser();

    /** Aligns mic 2 with mic 1: reads what each microphone plays now, finds
        the delays and polarity at which they line up best, writes
        "mic1_delay_ms", "mic2_delay_ms" and "mic2_polarity_inverted", and
        shows the result under the button. */
    void align();

    /** What the source label says of a file: its name, and for a file of
        more than one channel that only the first (left) one plays. */
    static juce::String describeFile (const OwnIRFile::Source&);

    /** Test seam: the settings file that keeps the chooser's folder
        (IRFolderSetting::defaultFile by default). */
    void setSettingsFile (const juce::File& file)   { settingsFile = file; }
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    /** The controls, for tests: EditorLayout::IRControl order. */
    juce::Component& getControl (int micNumber, int control) const noexcept;
    juce::Label& getSourceLabel (int micNumber) const noexcept;
    juce::Button& getAlignButton() const noexcept    { return *alignButton; }
    juce::Label& getAlignResult() const noexcept     { return *alignResult; }

private:
    struct MicControls
    {
        std::unique_ptr<juce::Label> source;
        std::unique_ptr<juce::TextButton> library, file, previous, next, load;
    };

    void buttonClicked (juce::Button*) override;
    void refreshMic (int micNumber);
    MicControls& controlsOf (int micNumber) noexcept   { return mics[(size_t) (micNumber - 1)]; }
    void write (int index, float value);

    Speaker_QuillamoreCabsAudioProcessor& processor;
    std::array<MicControls, 2> mics;
    std::unique_ptr<juce::TextButton> alignButton;
    std::unique_ptr<juce::Label> alignResult;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::File settingsFile;

    JUCE_DECLARE_NON_COPYABLE (IRFileStrip)
};
