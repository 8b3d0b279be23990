#include "editor/PluginEditor.h"

#include "processor/HostParameters.h"

#include "editor/EditorLayout.h"
#include "editor/IRFileStrip.h"
#include "editor/SessionStrip.h"
#include "editor/ToneStrip.h"
#include "irlibrary/IRSelection.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    using EditorLayout::Kind;
    using EditorLayout::Request;
    using EditorLayout::Row;

    /** The rows of one kind in the order of the control refresh: by role, then by parameter index. */
    std::vector<int> refreshOrder (bool (*belongs) (const Row&))
    {
        std::vector<int> order;

        for (int i = 0; i < EditorLayout::numComponents; ++i)
            if (belongs (EditorLayout::rows[(size_t) i]))
                order.push_back (i);

        // Rows compare by the numeric order of Role, so the enum's order matters here. Among the
        // buttons, rows 7 and 8 (activation) land before rows 5 and 6 (solo), although the table
        // creates the Solo buttons first.
        std::stable_sort (order.begin(), order.end(), [] (int a, int b)
        {
            const auto& ra = EditorLayout::rows[(size_t) a];
            const auto& rb = EditorLayout::rows[(size_t) b];
            return ra.role != rb.role ? ra.role < rb.role : ra.parameter < rb.parameter;
        });

        return order;
    }

    // The constructor dereferences the result at once, so a new Kind needs its own case here.
    // Labels get their text now, buttons later from the row.
    std::unique_ptr<juce::Component> createComponent (const Row& row)
    {
        switch (row.kind)
        {
            case Kind::toggleButton: return std::make_unique<juce::ToggleButton> (row.componentName);
            case Kind::textButton:   return std::make_unique<juce::TextButton> (row.componentName);
            case Kind::slider:       return std::make_unique<juce::Slider> (row.componentName);
            case Kind::label:        return std::make_unique<juce::Label> (row.componentName, row.text);
        }

        jassertfalse;
        return {};
    }

    /** The value a slider shows for a raw parameter: clamped to its range. NaN
        has no place on the track and shows as the minimum; nothing reaches
        Slider::setValue that its range cannot hold. */
    double sliderValueFor (float parameterValue, const Row& row) noexcept
    {
        // jlimit would pass NaN through, because both of its comparisons are false for NaN.
        if (std::isnan (parameterValue))
            return row.minimum;

        // On the balance row (-1 to 1) a raw 1.7 shows as 1.0.
        return juce::jlimit (row.minimum, row.maximum, (double) parameterValue);
    }
}

//==============================================================================
Speaker_QuillamoreCabsAudioProcessorEditor::Speaker_QuillamoreCabsAudioProcessorEditor (Speaker_QuillamoreCabsAudioProcessor& p)
    : AudioProcessorEditor (p),
      cabProcessor (p),
      components ((size_t) EditorLayout::numComponents)
{
    for (size_t i = 0; i < components.size(); ++i)
    {
        const auto& row = EditorLayout::rows[i];
        components[i] = createComponent (row);
        auto& component = *components[i];
        addAndMakeVisible (component);

        if (auto* button = dynamic_cast<juce::Button*> (&component))
        {
            button->setButtonText (row.text);

            if (row.radioGroup != 0)
                button->setRadioGroupId (row.radioGroup);

            button->addListener (this);

            if (row.onAtStart)
                button->setToggleState (true, juce::dontSendNotification);

            if (row.kind == Kind::toggleButton)
            {
                button->setColour (juce::ToggleButton::textColourId, juce::Colour (row.textColour));
            }
            else
            {
                button->setColour (juce::TextButton::buttonColourId, juce::Colour (EditorLayout::activationOffColour));
                button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorLayout::activationOnColour));
            }

            button->setTooltip (row.tooltip);
        }
        else if (auto* slider = dynamic_cast<juce::Slider*> (&component))
        {
            slider->addListener (this);
            slider->setColour (juce::Slider::thumbColourId, juce::Colour (EditorLayout::thumbColour));

            if (row.setsTextBoxHighlight)
                slider->setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (EditorLayout::textBoxHighlightColour));

            slider->setRange (row.minimum, row.maximum, row.interval);
            slider->setSliderStyle (juce::Slider::LinearHorizontal);
            slider->setTextBoxStyle (row.textBox, false, row.textBoxWidth, EditorLayout::textBoxHeight);
        }
        else if (auto* label = dynamic_cast<juce::Label*> (&component))
        {
            label->setColour (juce::Label::textColourId, juce::Colour (row.textColour));
            label->setColour (juce::TextEditor::textColourId, juce::Colour (EditorLayout::labelEditorTextColour));
            label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (EditorLayout::labelEditorBackgroundColour));
            label->setColour (juce::TextEditor::highlightColourId, juce::Colour (EditorLayout::labelEditorHighlightColour));
            label->setFont (juce::Font (EditorLayout::labelFontHeight, row.boldFont ? juce::Font::bold : juce::Font::plain));
            label->setJustificationType (juce::Justification (row.justification));
            label->setEditable (false, false, false);
            label->setTooltip (row.tooltip);
        }
    }

    toneStrip = std::make_unique<ToneStrip> (cabProcessor);
    addAndMakeVisible (*toneStrip);

    irFileStrip = std::make_unique<IRFileStrip> (cabProcessor);
    addAndMakeVisible (*irFileStrip);

    sessionStrip = std::make_unique<SessionStrip> (cabProcessor);
    sessionStrip->onScaleChosen = [this] (float chosen) { setScale (chosen); };
    addAndMakeVisible (*sessionStrip);

    auto& ecoMode = *components[EditorLayout::ecoModeRow];
    ecoMode.setVisible (false);
    ecoMode.setEnabled (false);

    sliderRefreshOrder = refreshOrder ([] (const Row& r) { return r.kind == Kind::slider; });
    buttonRefreshOrder = refreshOrder ([] (const Row& r) { return r.kind == Kind::toggleButton || r.kind == Kind::textButton; });

    // The whole editor scales, its shape kept, within the scale menu's range.
    seenProcessorScale = cabProcessor.getEditorScale();
    setSize (scaledWidth (seenProcessorScale), scaledHeight (seenProcessorScale));
    setResizable (true, true);
    setResizeLimits (scaledWidth (minScale), scaledHeight (minScale), scaledWidth (maxScale), scaledHeight (maxScale));
    getConstrainer()->setFixedAspectRatio ((double) EditorLayout::editorWidth / EditorLayout::editorHeight);
    setWantsKeyboardFocus (true);

    cabProcessor.parametersChanged = true;
    startTimer (EditorLayout::timerIntervalMs);

    // The toggle buttons toggle anyway; this is what makes the activation buttons toggle.
    for (int i = 0; i < EditorLayout::numComponents; ++i)
        if (auto* button = dynamic_cast<juce::Button*> (components[(size_t) i].get()); button != nullptr && i != EditorLayout::ecoModeRow)
            button->setClickingTogglesState (true);
}

Speaker_QuillamoreCabsAudioProcessorEditor::~Speaker_QuillamoreCabsAudioProcessorEditor()
{
    for (auto& component : components)
        component.reset();

    toneStrip.reset();
    irFileStrip.reset();
    sessionStrip.reset();
}

//==============================================================================
juce::Rectangle<int> Speaker_QuillamoreCabsAudioProcessorEditor::getStatusArea() noexcept
{
    // paint draws into this rectangle and updateStatus repaints the same one, so a status change
    // redraws just this strip.
    constexpr auto area = EditorLayout::statusArea;
    return { area.x, area.y, area.width, area.height };
}

void Speaker_QuillamoreCabsAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (EditorLayout::backgroundColour));

    if (statusLines.isEmpty())
        return;

    g.addTransform (juce::AffineTransform::scale (scale));

    // Amber on the dark background, as many lines as fit the strip (the
    // font shrinks a little before a line is cut).
    g.setColour (juce::Colour (0xffffb040));
    g.setFont (12.0f);
    g.drawFittedText (statusLines.joinIntoString ("; "), getStatusArea(), juce::Justification::centred, 2, 0.8f);
}

int Speaker_QuillamoreCabsAudioProcessorEditor::scaledWidth (float s) noexcept
{
    return juce::roundToInt ((float) EditorLayout::editorWidth * s);
}

int Speaker_QuillamoreCabsAudioProcessorEditor::scaledHeight (float s) noexcept
{
    return juce::roundToInt ((float) EditorLayout::editorHeight * s);
}

void Speaker_QuillamoreCabsAudioProcessorEditor::setScale (float newScale)
{
    newScale = juce::jlimit (minScale, maxScale, newScale);
    setSize (scaledWidth (newScale), scaledHeight (newScale));
}

void Speaker_QuillamoreCabsAudioProcessorEditor::resized()
{
    // Every child keeps its bounds in the editor's own pixels and is drawn
    // through the scale: vector drawing, so it is as sharp at 150 % as at
    // 100 %, and on a display with a scale factor of its own.
    const auto fit = std::min ((float) getWidth() / (float) EditorLayout::editorWidth,
                               (float) getHeight() / (float) EditorLayout::editorHeight);

    // A host's window of one pixel on its way to its size leaves the scale as it was.
    if (fit > 0.0f && std::abs (fit - 1.0f) > 1.0e-4f)
        scale = fit;
    else if (fit > 0.0f)
        scale = 1.0f;

    const auto transform = scale == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (scale);

    const auto place = [&transform] (juce::Component& c, int x, int y, int w, int h)
    {
        c.setTransform (transform);
        c.setBounds (x, y, w, h);
    };

    for (size_t i = 0; i < components.size(); ++i)
    {
        const auto& row = EditorLayout::rows[i];
        place (*components[i], row.x, row.y, row.width, row.height);
    }

    place (*toneStrip, 0, EditorLayout::panelHeight, EditorLayout::editorWidth, EditorLayout::stripHeight);
    place (*irFileStrip, 0, EditorLayout::irStripTop, EditorLayout::editorWidth, EditorLayout::irStripHeight);
    place (*sessionStrip, 0, EditorLayout::sessionStripTop, EditorLayout::editorWidth, EditorLayout::sessionStripHeight);

    // A size the user or the host gave within the range is the one kept.
    if (scale >= minScale - 1.0e-3f && scale <= maxScale + 1.0e-3f)
    {
        cabProcessor.setEditorScale (scale);
        seenProcessorScale = cabProcessor.getEditorScale();
    }

    sessionStrip->showScale (scale);
}

void Speaker_QuillamoreCabsAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (dropTargetMic == 0)
        return;

    const auto half = EditorLayout::editorWidth / 2;
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (juce::Colour (EditorLayout::activationOnColour));
    g.drawRect (juce::Rectangle<int> (dropTargetMic == 1 ? 0 : half, 0, half, EditorLayout::editorHeight), 2);
}

//==============================================================================
int Speaker_QuillamoreCabsAudioProcessorEditor::micAt (int x) noexcept
{
    return x < EditorLayout::editorWidth / 2 ? 1 : 2;
}

namespace
{
    juce::File firstAudioFile (const juce::StringArray& files)
    {
        for (const auto& path : files)
            if (juce::File::isAbsolutePath (path) && OwnIRFile::hasAudioFileExtension (juce::File (path)))
                return juce::File (path);

        return {};
    }
}

bool Speaker_QuillamoreCabsAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return firstAudioFile (files) != juce::File();
}

void Speaker_QuillamoreCabsAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int x, int)  { showDropTarget (micAt (unscaled (x))); }
void Speaker_QuillamoreCabsAudioProcessorEditor::fileDragMove (const juce::StringArray&, int x, int)   { showDropTarget (micAt (unscaled (x))); }
void Speaker_QuillamoreCabsAudioProcessorEditor::fileDragExit (const juce::StringArray&)               { showDropTarget (0); }

void Speaker_QuillamoreCabsAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int)
{
    showDropTarget (0);
    irFileStrip->loadFile (micAt (unscaled (x)), firstAudioFile (files));
}

void Speaker_QuillamoreCabsAudioProcessorEditor::showDropTarget (int micNumber)
{
    if (micNumber != dropTargetMic)
    {
        dropTargetMic = micNumber;
        repaint();
    }
}

//==============================================================================
void Speaker_QuillamoreCabsAudioProcessorEditor::timerCallback()
{
    // Cleared before the refresh rather than after it, so that a write from
    // another thread during the refresh is shown at the next tick instead of
    // waiting for some later write.
    if (cabProcessor.parametersChanged.exchange (false))
        refreshControls();

    showClipIndicator();
    updateStatus();
    irFileStrip->refresh();

    // A click that writes several rows, or a whole drag, is one step: the
    // sound is looked at only while no mouse button is held.
    if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        cabProcessor.commitSound();

    sessionStrip->refresh();

    // A state restored with a size of its own.
    if (const auto wanted = cabProcessor.getEditorScale(); wanted != seenProcessorScale)
    {
        seenProcessorScale = wanted;
        setScale (wanted);
    }
}

int Speaker_QuillamoreCabsAudioProcessorEditor::unscaled (int x) const noexcept
{
    return (int) std::floor ((float) x / scale);
}

bool Speaker_QuillamoreCabsAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown() || key.getKeyCode() != 'Z')
        return false;

    if (mods.isShiftDown())
        cabProcessor.redoSound();
    else
        cabProcessor.undoSound();

    sessionStrip->refresh();
    return true;
}

void Speaker_QuillamoreCabsAudioProcessorEditor::setHostStatus (const juce::StringArray& lines)
{
    // Shown at the next tick, up to 200 ms later. The timer reads this member without a lock, so
    // call it on the message thread.
    hostStatus = lines;
}

void Speaker_QuillamoreCabsAudioProcessorEditor::updateStatus()
{
    auto lines = cabProcessor.getLibraryProblems();
    lines.addArray (hostStatus);

    // Processor problems come before the host's lines. Comparing with what is shown avoids a
    // repaint five times a second.
    if (lines != statusLines)
    {
        statusLines = std::move (lines);
        repaint (getStatusArea());
    }
}

void Speaker_QuillamoreCabsAudioProcessorEditor::refreshControls()
{
    for (auto row : sliderRefreshOrder)
    {
        const auto& r = EditorLayout::rows[(size_t) row];
        auto& slider = static_cast<juce::Slider&> (*components[(size_t) row]);
        slider.setValue (sliderValueFor (readParameter (r.parameter), r), juce::dontSendNotification);
    }

    // The one-of-several groups show what the microphones play: the flag
    // that the IR selection takes, which a state holding two flags of one
    // group does not make plain.
    const std::array<IRSelection::MicChoices, 2> shown { IRSelection::shownChoices (cabProcessor.readMicChoices (1)),
                                                        IRSelection::shownChoices (cabProcessor.readMicChoices (2)) };

    const auto shownValue = [&shown, this] (int parameter)
    {
        for (int mic = 1; mic <= 2; ++mic)
        {
            const auto choice = parameter - ParameterTable::firstChoiceIndex (mic);

            if (choice >= 0 && choice < ParameterTable::numChoices)
                return shown[(size_t) (mic - 1)][(size_t) choice];
        }

        return readParameter (parameter);
    };

    for (auto row : buttonRefreshOrder)
    {
        const auto& r = EditorLayout::rows[(size_t) row];
        buttonAt (row).setToggleState (shownValue (r.parameter) == 1.0f, juce::dontSendNotification);
    }

    toneStrip->refresh();
}

void Speaker_QuillamoreCabsAudioProcessorEditor::showClipIndicator()
{
    // Any nonzero value counts as clipped. This is the buttons' "on" colour, so a mic that is
    // switched off doesn't show it.
    const auto wanted = juce::Colour (readParameter (ParameterTable::has_clipped) != 0.0f ? EditorLayout::clippedOnColour
                                                                                            : EditorLayout::activationOnColour);

    for (auto row : EditorLayout::activationRows)
    {
        auto& button = buttonAt (row);

        if (button.findColour (juce::TextButton::buttonOnColourId) != wanted)
            button.setColour (juce::TextButton::buttonOnColourId, wanted);
    }
}

//==============================================================================
void Speaker_QuillamoreCabsAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    const auto row = findRow (button);

    // The Eco Mode toggle is hidden and disabled: "eco_mode" is never written from here.
    if (row < 0 || EditorLayout::rows[(size_t) row].kind == Kind::slider
         || EditorLayout::rows[(size_t) row].request == Request::none)
        return;

    if (EditorLayout::rows[(size_t) row].request == Request::solo)
    {
        handleSoloClick (row, *button);
        return;
    }

    const auto parameter = EditorLayout::rows[(size_t) row].parameter;
    writeParameter (parameter, button->getToggleState() ? 1.0f : 0.0f);
    leaveOwnFile (row);

    // One click on a radio button comes as two messages: the old flag off,
    // then the new one on. The load is asked for only once the group holds
    // its new choice, so that no block between the two loads a choice with
    // no model, speaker or power amp.
    if (groupHoldsAChoice (parameter))
        raiseRequest (row);
}

bool Speaker_QuillamoreCabsAudioProcessorEditor::groupHoldsAChoice (int parameter) const
{
    const auto group = ParameterKinds::groupOf (parameter);

    if (group < 0)
        return true;

    for (int i = 0; i < ParameterTable::numParameters; ++i)
        if (ParameterKinds::groupOf (i) == group && readParameter (i) != 0.0f)
            return true;

    return false;
}

// The Solo buttons have no radio group, because both may be off. With Solo 2 on, a click on Solo 1
// writes 1 for Solo 1, queues a click on Solo 2 and raises a rebuild. The queued click then comes
// back here, writes 0 for Solo 2 and raises a second rebuild.
void Speaker_QuillamoreCabsAudioProcessorEditor::handleSoloClick (int row, juce::Button& button)
{
    const auto& soloRows = EditorLayout::soloRows;
    auto& other = buttonAt (row == soloRows[0] ? soloRows[1] : soloRows[0]);

    if (soloBeingSwitchedOff == &button)
    {
        // Cleared first, so that the next click on this button counts as the user's own.
        soloBeingSwitchedOff = nullptr;

        // The queued click toggles; if a refresh switched this button off while
        // the click was queued, that toggle turned it back on. It is meant to be off.
        if (button.getToggleState())
            button.setToggleState (false, juce::dontSendNotification);

        writeParameter (EditorLayout::rows[(size_t) row].parameter, 0.0f);
        raiseRequest (row);
        return;
    }

    writeParameter (EditorLayout::rows[(size_t) row].parameter, button.getToggleState() ? 1.0f : 0.0f);

    if (other.getToggleState())
    {
        // Must be set before the click arrives, as it is the only mark that tells this click from
        // a user's. triggerClick is asynchronous, so both solo parameters can be 1 for a moment.
        soloBeingSwitchedOff = &other;
        other.triggerClick();
    }

    raiseRequest (row);
}

void Speaker_QuillamoreCabsAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    const auto row = findRow (slider);

    if (row < 0 || EditorLayout::rows[(size_t) row].kind != Kind::slider)
        return;

    writeParameter (EditorLayout::rows[(size_t) row].parameter, (float) slider->getValue());
    leaveOwnFile (row);
    raiseRequest (row);
}

//==============================================================================
int Speaker_QuillamoreCabsAudioProcessorEditor::findRow (const juce::Component* component) const noexcept
{
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i].get() == component)
            return (int) i;

    // Also the answer for a null pointer, since no slot is empty once the constructor has run.
    return -1;
}

juce::Button& Speaker_QuillamoreCabsAudioProcessorEditor::buttonAt (int row) const
{
    // The cast is unchecked: row must be a toggle or text button row.
    return static_cast<juce::Button&> (*components[(size_t) row]);
}

// The index-based parameter calls are deprecated in JUCE. Keeping them in these two wrappers keeps
// the silenced stretch short.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

float Speaker_QuillamoreCabsAudioProcessorEditor::readParameter (int index) const
{
    return cabProcessor.getParameter (index);
}

void Speaker_QuillamoreCabsAudioProcessorEditor::writeParameter (int index, float value)
{
    cabProcessor.noteEditorEdit();
    cabProcessor.setParameterNotifyingHost (index, value);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

void Speaker_QuillamoreCabsAudioProcessorEditor::leaveOwnFile (int row)
{
    // Touching the library's controls of a microphone means hearing them.
    const auto request = EditorLayout::rows[(size_t) row].request;

    if (request != Request::mic1Load && request != Request::mic2Load)
        return;

    const auto index = ParameterTable::usesIRFileIndex (request == Request::mic1Load ? 1 : 2);

    if (readParameter (index) != 0.0f)
        writeParameter (index, 0.0f);
}

void Speaker_QuillamoreCabsAudioProcessorEditor::raiseRequest (int row)
{
    const auto index = EditorLayout::requestParameter (EditorLayout::rows[(size_t) row].request);

    // Solo and rebuild rows raise the same parameter; a row without a request gives -1 and writes
    // nothing.
    if (index >= 0)
        writeParameter (index, 1.0f);
}
