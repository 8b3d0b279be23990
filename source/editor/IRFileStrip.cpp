/*
 * Shows, for two microphones, which impulse response plays, and lets the user swap between a
 * library choice and a file of their own, step through a folder, or line the two microphones up in
 * time. The strip keeps no copy of that state: it asks the processor for it, and refresh() turns
 * the answer into label text, toggles and enabled buttons. Clicks arrive in one listener callback
 * and end either in a file load or in parameter writes, both announced to the processor as an
 * editor edit first. The file chooser runs asynchronously, so its result comes back in a later
 * callback.
 */
#include "editor/IRFileStrip.h"

#include "editor/IRFolderSetting.h"
#include "engine/MicAlignment.h"
#include "irlibrary/IRSelection.h"
#include "processor/ParameterRanges.h"
#include "processor/PluginProcessor.h"

namespace
{
    using namespace ParameterTable;

    juce::String micName (int micNumber)  { return "Mic " + juce::String (micNumber); }

    /** A file the processor reports, as a File: only a full path is one (a
        state from elsewhere may carry anything). */
    juce::File fileAt (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    }

    // Gives the empty File both when the microphone has no file of its own and when the reported
    // path isn't a full one, so callers need a single test against juce::File().
    juce::File currentFileOf (const Speaker_QuillamoreCabsAudioProcessor& processor, int micNumber)
    {
        const auto source = processor.getMicIRFiles().getSource (micNumber);
        return source != nullptr ? fileAt (source->path) : juce::File();
    }

    void place (juce::Component& c, EditorLayout::Bounds b)
    {
        // The layout's bounds are in editor pixels; the strip starts at irStripTop.
        c.setBounds (b.x, b.y - EditorLayout::irStripTop, b.width, b.height);
    }

    // The caller owns the button; the listener is only registered, so it has to outlive the button
    // or be removed from it. The "on" colour shows only where refreshMic() sets the toggle state,
    // because clicking toggles nothing by itself here.
    std::unique_ptr<juce::TextButton> makeButton (const char* text, const juce::String& tooltip, juce::Button::Listener& listener)
    {
        auto button = std::make_unique<juce::TextButton> (text);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (EditorLayout::activationOffColour));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorLayout::activationOnColour));
        button->setTooltip (tooltip);
        button->addListener (&listener);
        return button;
    }

    std::unique_ptr<juce::Label> makeLabel (float fontHeight, bool bold, juce::Justification justification)
    {
        auto label = std::make_unique<juce::Label>();
        label->setColour (juce::Label::textColourId, juce::Colour (EditorLayout::labelTextColour));
        label->setFont (juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain));
        label->setJustificationType (justification);
        // Long text is squeezed to no less than 75% of its width before it is cut short.
        label->setMinimumHorizontalScale (0.75f);
        label->setEditable (false, false, false);
        return label;
    }

    // Clamps in double and narrows to float last, so that a result from the aligner outside the
    // parameter's range becomes the nearest limit.
    float delayLimit (int index, double ms)
    {
        const auto& range = ParameterRanges::of (index);
        return (float) juce::jlimit ((double) range.minimum, (double) range.maximum, ms);
    }
}

//==============================================================================
IRFileStrip::IRFileStrip (Speaker_QuillamoreCabsAudioProcessor& p)
    : processor (p),
      settingsFile (IRFolderSetting::defaultFile (p.getName()))
{
    for (int micNumber : { 1, 2 })
    {
        auto& mic = controlsOf (micNumber);
        const auto name = micName (micNumber);

        mic.source = makeLabel (14.0f, true, juce::Justification::centredLeft);
        mic.library = makeButton ("Library", name + " plays its choice of the library (a click on any of its library controls does too)", *this);
        mic.file = makeButton ("File", name + " plays its own IR file again", *this);
        mic.previous = makeButton ("<", "The audio file before this one in its folder, by name (the last after the first)", *this);
        mic.next = makeButton (">", "The audio file after this one in its folder, by name (the first after the last)", *this);
        mic.load = makeButton ("Load IR...", "An IR file of your own for " + name + ": WAV, AIFF or FLAC, mono or stereo "
                                             "(of a stereo file the left channel plays). A file dropped on "
                                             + name + "'s half of the window loads too", *this);

        // The two buttons are drawn joined, as halves of one switch: refreshMic() keeps exactly
        // one of them lit.
        mic.library->setConnectedEdges (juce::Button::ConnectedOnRight);
        mic.file->setConnectedEdges (juce::Button::ConnectedOnLeft);

        // Being a child doesn't pass ownership: the unique_ptrs in mic still own these components.
        for (auto* c : std::initializer_list<juce::Component*> { mic.source.get(), mic.library.get(), mic.file.get(),
                                                                 mic.previous.get(), mic.next.get(), mic.load.get() })
            addAndMakeVisible (*c);
    }

    alignButton = makeButton ("Align", "Sets the delays and Mic 2's polarity so that Mic 2 lines up with Mic 1 "
                                       "(the best match of the two IRs within 2 ms either way, either polarity)", *this);
    addAndMakeVisible (*alignButton);

    alignResult = makeLabel (12.0f, false, juce::Justification::centred);
    // Replaces the text colour makeLabel() has just set.
    alignResult->setColour (juce::Label::textColourId, juce::Colour (EditorLayout::toggleTextColour));
    addAndMakeVisible (*alignResult);

    // Has to come after the controls are made: setSize() calls resized(), which dereferences them
    // through getControl(). The same goes for refresh().
    setSize (EditorLayout::editorWidth, EditorLayout::irStripHeight);
    refresh();
}

IRFileStrip::~IRFileStrip() = default;

void IRFileStrip::resized()
{
    for (int micNumber : { 1, 2 })
        for (int control = 0; control < EditorLayout::numIRControls; ++control)
            place (getControl (micNumber, control), EditorLayout::irControlBounds (micNumber, control));

    place (*alignButton, EditorLayout::alignButtonBounds);
    place (*alignResult, EditorLayout::alignResultBounds);
}

// A number other than 1 means Mic 2, and a control without a case of its own gives the source
// label, so the result is always a real component. resized() relies on this when it counts through
// the control indices.
juce::Component& IRFileStrip::getControl (int micNumber, int control) const noexcept
{
    auto& mic = mics[(size_t) (micNumber == 1 ? 0 : 1)];

    switch (control)
    {
        case EditorLayout::irLibrary:  return *mic.library;
        case EditorLayout::irFile:     return *mic.file;
        case EditorLayout::irPrevious: return *mic.previous;
        case EditorLayout::irNext:     return *mic.next;
        case EditorLayout::irLoad:     return *mic.load;
        default:                       return *mic.source;
    }
}

juce::Label& IRFileStrip::getSourceLabel (int micNumber) const noexcept
{
    return *mics[(size_t) (micNumber == 1 ? 0 : 1)].source;
}

//==============================================================================
juce::String IRFileStrip::describeFile (const OwnIRFile::Source& source)
{
    const auto name = source.getFileName();
    return source.fileChannels > 1 ? name + " (left of " + juce::String (source.fileChannels) + " channels)" : name;
}

void IRFileStrip::refresh()
{
    refreshMic (1);
    refreshMic (2);
}

// The index-based getParameter() is deprecated in JUCE; the warning is silenced around this one
// method.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

void IRFileStrip::refreshMic (int micNumber)
{
    auto& mic = controlsOf (micNumber);
    // Read once, so that the text, the toggles and the enabled states below describe the same
    // moment.
    const auto status = processor.getMicIRFiles().getStatus (micNumber);
    const auto hasFile = status.source != nullptr;
    // Having a file isn't enough: it can stay loaded while the library plays. The File button is
    // then enabled but not lit, and a click on it goes back to the file.
    const auto playsFile = hasFile && processor.getParameter (usesIRFileIndex (micNumber)) != 0.0f;

    juce::String text, tooltip;

    // A file being read takes precedence in the text, whatever plays meanwhile; the toggles below
    // still follow playsFile.
    if (status.loadingName.isNotEmpty())
    {
        text = "reading " + status.loadingName + "...";
        tooltip = text;
    }
    else if (playsFile)
    {
        text = describeFile (*status.source);
        // A long name is cut in the label: the tooltip says all of it.
        tooltip = status.source->path;

        if (status.source->fileChannels > 1)
            tooltip << " (" << status.source->fileChannels << " channels: the left one plays)";

        if (status.sessionCopy)
            tooltip << " (not there: the copy saved with the session plays)";
    }
    else
    {
        text = "Library";
        tooltip = "The library's " + IRSelection::composeIRFileName (processor.readMicChoices (micNumber));
    }

    mic.source->setText (micName (micNumber) + ": " + text, juce::dontSendNotification);
    mic.source->setTooltip (tooltip);

    // No notification, or setting the state here would count as a click and run buttonClicked(),
    // which calls useFile() and so comes back to this method.
    mic.library->setToggleState (! playsFile, juce::dontSendNotification);
    mic.file->setToggleState (playsFile, juce::dontSendNotification);
    mic.file->setEnabled (hasFile);
    mic.file->setTooltip (hasFile ? micName (micNumber) + " plays " + describeFile (*status.source) + " again"
                                  : "No file loaded yet: Load IR..., or drop a file on " + micName (micNumber) + "'s half");
    // Stepping needs a file to start from, as step() looks for neighbours of the current one.
    mic.previous->setEnabled (hasFile);
    mic.next->setEnabled (hasFile);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
void IRFileStrip::buttonClicked (juce::Button* button)
{
    if (button == alignButton.get())
    {
        align();
        return;
    }

    for (int micNumber : { 1, 2 })
    {
        auto& mic = controlsOf (micNumber);

        if (button == mic.library.get())        useFile (micNumber, false);
        else if (button == mic.file.get())      useFile (micNumber, true);
        else if (button == mic.previous.get())  step (micNumber, -1);
        else if (button == mic.next.get())      step (micNumber, +1);
        else if (button == mic.load.get())      openChooser (micNumber);
    }
}

void IRFileStrip::loadFile (int micNumber, const juce::File& file)
{
    // The empty File is refused before anything is written, so the remembered folder isn't
    // overwritten by a call with nothing to load.
    if ((micNumber != 1 && micNumber != 2) || file == juce::File())
        return;

    // Remembered before the load and whatever becomes of it: the folder is where the user last
    // picked a file, and getChooserFolder() reads it back.
    IRFolderSetting::write (settingsFile, file.getParentDirectory());
    processor.noteEditorEdit();
    processor.loadMicIRFile (micNumber, file);
}

// Direction is -1 for the file before and +1 for the one after. Unlike loadFile(), this leaves the
// remembered folder alone.
void IRFileStrip::step (int micNumber, int direction)
{
    const auto current = currentFileOf (processor, micNumber);

    if (current == juce::File())
        return;

    const auto other = OwnIRFile::neighbour (current, direction);

    // With no other file to go to, the neighbour may be empty or the current file itself; then
    // nothing is reloaded and no edit is noted.
    if (other != juce::File() && other != current)
    {
        processor.noteEditorEdit();
        processor.loadMicIRFile (micNumber, other);
    }
}

void IRFileStrip::useFile (int micNumber, bool file)
{
    // Without a file there is nothing to switch to, so neither parameter changes. Going to the
    // library needs no such check.
    if (file && processor.getMicIRFiles().getSource (micNumber) == nullptr)
        return;

    write (usesIRFileIndex (micNumber), file ? 1.0f : 0.0f);
    // Comes after the choice between file and library, so that the request to load a new IR finds
    // that choice already made.
    write (micNumber == 1 ? mic1_load_new_IR : mic2_load_new_IR, 1.0f);
    refreshMic (micNumber);
}

// Hands over both the remembered folder and the microphone's current file; IRFolderSetting decides
// between them.
juce::File IRFileStrip::getChooserFolder (int micNumber) const
{
    return IRFolderSetting::chooserFolder (IRFolderSetting::read (settingsFile), currentFileOf (processor, micNumber));
}

void IRFileStrip::openChooser (int micNumber)
{
    // Kept in a member because the chooser has to live on after launchAsync() returns. Assigning a
    // new one destroys any earlier one.
    chooser = std::make_unique<juce::FileChooser> ("Load an IR file for " + micName (micNumber),
                                                   getChooserFolder (micNumber), OwnIRFile::fileChooserPattern());

    // Never a modal loop: in a plug-in the host's message thread must go on.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, micNumber] (const juce::FileChooser& finished)
                          {
                              // Taken before the chooser's release is queued, as the result
                              // belongs to the chooser.
                              const auto file = finished.getResult();

                              // The chooser is freed later, not inside its own callback.
                              juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<IRFileStrip> (this)]
                              {
                                  if (safe != nullptr)
                                      safe->chooser.reset();
                              });

                              // A cancelled chooser gives an empty File, which fails this test, so
                              // cancelling changes nothing.
                              if (file.existsAsFile())
                                  loadFile (micNumber, file);
                          });
}

// Does nothing when no chooser is open.
void IRFileStrip::closeChooser()
{
    chooser.reset();
}

//==============================================================================
void IRFileStrip::align()
{
    juce::AudioBuffer<float> ir1, ir2;
    double rate1 = 0.0, rate2 = 0.0;

    if (! processor.readPlayingIR (1, ir1, rate1) || ! processor.readPlayingIR (2, ir2, rate2))
    {
        alignResult->setText ("Nothing to align yet", juce::dontSendNotification);
        alignResult->setTooltip ("Both microphones' IRs are needed at the device's rate: start the audio first");
        return;
    }

    const auto found = MicAlignment::find (ir1, ir2, rate1);
    // Clamped before use, so the label below reports the delays actually written rather than the
    // raw finding.
    const auto mic1Delay = delayLimit (mic1_delay_ms, found.mic1DelayMs);
    const auto mic2Delay = delayLimit (mic2_delay_ms, found.mic2DelayMs);

    write (mic1_delay_ms, mic1Delay);
    write (mic2_delay_ms, mic2Delay);
    write (mic2_polarity_inverted, found.mic2Inverted ? 1.0f : 0.0f);

    // Mic 2's delay is named first, and Mic 1's only if Mic 2 has none. With delays of 0 and 0.35
    // ms and the polarity flipped, the label reads "Mic 2 +0.35 ms, inverted"; with both at 0 it
    // starts with "No delay".
    const auto delay = mic2Delay > 0.0f ? "Mic 2 +" + juce::String (mic2Delay, 2) + " ms"
                     : mic1Delay > 0.0f ? "Mic 1 +" + juce::String (mic1Delay, 2) + " ms"
                                        : juce::String ("No delay");

    alignResult->setText (delay + (found.mic2Inverted ? ", inverted" : ", not inverted"), juce::dontSendNotification);
    alignResult->setTooltip ("Mic 2 against Mic 1: correlation " + juce::String (found.correlation, 2) + " where they line up best");
}

// The way this strip changes a parameter. The value is in the parameter's own units, such as
// milliseconds for a delay or 0 and 1 for a switch. The edit is noted before the host hears of the
// change.
void IRFileStrip::write (int index, float value)
{
    processor.noteEditorEdit();
    processor.setParameterNotifyingHost (index, value);
}
