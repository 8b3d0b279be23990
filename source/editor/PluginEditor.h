#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class Speaker_QuillamoreCabsAudioProcessor;
class IRFileStrip;
class SessionStrip;
class ToneStrip;

/** The cabinet simulator's editor: 77 controls at fixed positions that write
    the processor's parameters and follow them, and the clip indicator.

    The controls are the rows of EditorLayout, created in row order as the
    editor's children (child i is row i + 1), within the 600 x 750 panel;
    the strip of tone controls (ToneStrip) follows as child 77, under the
    panel, and the strip of the microphones' own IR files (IRFileStrip) as
    child 78 under it, and the session strip (SessionStrip: undo, A/B,
    sounds, scale and level meters) as child 79 at the bottom, which makes
    the editor 600 x 924 at 100 %. The editor scales as a whole (75 % to
    200 %, its shape kept): each child keeps these bounds in the editor's own
    pixels and is drawn through the scale. A click or drag
    writes the control's parameter with setParameterNotifyingHost and then
    raises the request its row names; a click on a library control of a
    microphone that plays its own file first switches it back to the library
    ("micN_uses_ir_file" 0). Every 200 ms the timer copies the parameters
    back into the controls, but only when the processor's parametersChanged
    is set, shows "has_clipped" as the activation buttons' on-colour,
    refreshes the IR file strip, and, while no mouse button is held, hands
    the processor the sound for its undo steps (commitSound); then the
    session strip's meters and buttons follow.

    An audio file dropped from the desktop loads on the microphone whose half
    of the editor (its column of the panel, its part of the strips) it lands
    on.

    Threads: message thread only. The processor must outlive the editor, and
    whoever deletes the editor must first call the processor's
    editorBeingDeleted (as hosts and the standalone window do).
*/
class Speaker_QuillamoreCabsAudioProcessorEditor : public juce::AudioProcessorEditor,
                                                  public juce::Timer,
                                                  public juce::FileDragAndDropTarget,
                                                  public juce::Button::Listener,
                                                  public juce::Slider::Listener
{
public:
    /** Builds the 77 controls in their start states and the two strips,
        sizes the editor to the processor's scale of 600 x 924, asks for a control refresh at the first tick and starts the
        200 ms timer. */
    explicit Speaker_QuillamoreCabsAudioProcessorEditor (Speaker_QuillamoreCabsAudioProcessor& processor);

    /** Deletes the controls in the order of their creation, then stops the timer. */
    ~Speaker_QuillamoreCabsAudioProcessorEditor() override;

    /** Fills the whole editor with the background colour and draws the status
        line when there is one; the controls draw themselves. */
    void paint (juce::Graphics&) override;

    /** Gives every control the fixed bounds of its row, whatever the editor's
        size, and draws the children through the editor's scale (the smaller
        of its width and height over 600 x 924). A scale in the range is kept
        by the processor. */
    void resized() override;

    /** Outlines the half of the editor that a file dragged over it would load on. */
    void paintOverChildren (juce::Graphics&) override;

    //==============================================================================
    /** Interested in any drag that holds an audio file this system reads. */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;

    /** Loads the first audio file of `files` on Mic 1 when (x, y) lies in the
        editor's left half, on Mic 2 in its right half. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The microphone (1 or 2) whose half holds editor pixel x. */
    static int micAt (int x) noexcept;

    /** The strip of the microphones' own IR files (child 78). */
    IRFileStrip& getIRFileStrip() const noexcept   { return *irFileStrip; }

    /** The session strip: undo, A/B, sounds, scale, meters (child 79). */
    SessionStrip& getSessionStrip() const noexcept { return *sessionStrip; }

    //==============================================================================
    /** The range of the editor's scale, and the scale it is drawn at now (1:
        600 x 924). The size follows the processor's (kept in its state). */
    static constexpr float minScale = 0.75f, maxScale = 2.0f;
    float getScale() const noexcept   { return scale; }

    /** Resizes the editor to `newScale` (clamped to the range) of its own size. */
    void setScale (float newScale);

    static int scaledWidth (float scale) noexcept;
    static int scaledHeight (float scale) noexcept;

    /** Ctrl+Z undoes the last change of the sound, Ctrl+Shift+Z redoes it. */
    bool keyPressed (const juce::KeyPress&) override;

    /** One tick: the control refresh when parametersChanged is set, then the clip
        indicator and the status line. Public so that a test can tick without
        waiting. */
    void timerCallback() override;

    /** Writes the button's state (1 on, 0 off) to its parameter, then raises its
        row's request; the Solo buttons also switch the other Solo off. Buttons
        that are not the editor's own are ignored. */
    void buttonClicked (juce::Button*) override;

    /** Writes the slider's value to its parameter, then raises its row's request. */
    void sliderValueChanged (juce::Slider*) override;

    //==============================================================================
    /** Lines of the host's own to show with the processor's library problems
        (the application: an audio device that does not run). Shown from the
        next tick on. */
    void setHostStatus (const juce::StringArray& lines);

    /** What the status line shows now: the processor's library problems
        (Speaker_QuillamoreCabsAudioProcessor::getLibraryProblems), then the
        host's lines. Empty when all is well: nothing is drawn then. */
    const juce::StringArray& getStatusLines() const noexcept   { return statusLines; }

    /** Where the status line is drawn: the strip above the Mic buttons, clear
        of every visible control, across the editor's width
        (EditorLayout::statusArea). */
    static juce::Rectangle<int> getStatusArea() noexcept;

private:
    /** 0-based row of a child component, or -1 if it is not one of ours. */
    int findRow (const juce::Component*) const noexcept;

    void handleSoloClick (int row, juce::Button& button);
    /** True when some flag of the parameter's radio group is set (or the
        parameter is in no group). */
    bool groupHoldsAChoice (int parameter) const;
    void refreshControls();
    void showClipIndicator();
    void updateStatus();

    float readParameter (int index) const;
    void writeParameter (int index, float value);
    void raiseRequest (int row);
    /** Before a library control's request: its microphone back to the library. */
    void leaveOwnFile (int row);

    juce::Button& buttonAt (int row) const;

    Speaker_QuillamoreCabsAudioProcessor& cabProcessor;

    /** The controls, one per row of EditorLayout, in creation order; each
        owns its component. */
    std::vector<std::unique_ptr<juce::Component>> components;

    /** The tone controls under the panel; refreshed with the others. */
    std::unique_ptr<ToneStrip> toneStrip;

    /** The microphones' own IR files, under the tone controls; refreshed at every tick. */
    std::unique_ptr<IRFileStrip> irFileStrip;

    /** Undo, A/B, sounds, scale and meters, at the bottom; refreshed at every tick. */
    std::unique_ptr<SessionStrip> sessionStrip;

    float scale = 1.0f;
    /** The processor's scale as this editor last followed or set it. */
    float seenProcessorScale = 1.0f;
    /** An x of the editor's (scaled) pixels in the layout's own. */
    int unscaled (int x) const noexcept;

    /** The microphone a file dragged over the editor would load on; 0: none. */
    int dropTargetMic = 0;
    void showDropTarget (int micNumber);

    /** The rows of the sliders and of the buttons, in the order of the control refresh. */
    std::vector<int> sliderRefreshOrder, buttonRefreshOrder;

    /** The Solo button that this editor has asked to switch off with triggerClick
        and whose click has not arrived yet; that click must not switch the
        clicked Solo button off in turn. */
    juce::Button* soloBeingSwitchedOff = nullptr;

    juce::StringArray hostStatus, statusLines;

    /** Shows the controls' tooltips. One for all open editors, made with the
        first and freed with the last, on the message thread as editors are:
        only an editor needs it, and a tooltip window asks the window system
        for the mouse, so a processor without an editor (the renderer, the
        benchmarks, a host that never opens one) opens no display. */
    juce::SharedResourcePointer<juce::TooltipWindow> tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Speaker_QuillamoreCabsAudioProcessorEditor)
};
