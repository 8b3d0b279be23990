#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <utility>
#include <vector>

#include "editor/PluginEditor.h"
#include "common/ParameterTable.h"
#include "processor/PluginProcessor.h"

namespace EditorTest
{
    using Write = std::pair<int, float>;

    /** Records every parameter change that reaches the processor's listeners, in
        order: the writes that a host is told of, each with the raw value it
        stored (listeners hear the host's 0-to-1 form, checked by the
        processor's tests). */
    struct WriteRecorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float) override
        {
            JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
            writes.emplace_back (index, processor->getParameter (index));
            JUCE_END_IGNORE_WARNINGS_GCC_LIKE
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        /** Returns the writes recorded so far and forgets them. */
        std::vector<Write> take() { return std::exchange (writes, {}); }

        std::vector<Write> writes;
    };

    /** Runs the message loop for a while, so that queued clicks, async messages
        and (if long enough) timer ticks are delivered as for a person. */
    inline void pump (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    inline bool sameFloat (float a, float b)
    {
        return (std::isnan (a) && std::isnan (b)) || a == b;
    }

    inline std::string describe (const std::vector<Write>& writes)
    {
        std::string s;

        for (auto& [index, value] : writes)
            s += "(" + std::string (ParameterTable::rows[(size_t) index].identifier) + ", "
                 + juce::String (value).toStdString() + ") ";

        return s.empty() ? "(none)" : s;
    }

    /** A processor with its editor, made and deleted as a host does it, and a
        recorder of the parameter writes. Components are addressed by their row
        number 1 to 77 (the editor's children in creation order). */
    class EditorFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            editor = dynamic_cast<Speaker_QuillamoreCabsAudioProcessorEditor*> (processor.createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            processor.addListener (&recorder);
        }

        void TearDown() override
        {
            processor.removeListener (&recorder);
            deleteEditor();
        }

        void deleteEditor()
        {
            if (editor != nullptr)
            {
                processor.editorBeingDeleted (editor);
                delete editor;
                editor = nullptr;
            }
        }

        juce::Component& component (int row) const { return *editor->getChildComponent (row - 1); }
        juce::Button& button (int row) const { return dynamic_cast<juce::Button&> (component (row)); }
        juce::Slider& slider (int row) const { return dynamic_cast<juce::Slider&> (component (row)); }

        /** One tick of the editor's timer. */
        void tick() { editor->timerCallback(); }

        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
        void setParameter (int index, float value) { processor.setParameter (index, value); }
        float parameter (int index) { return processor.getParameter (index); }
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

        /** Writes parameters as a host would, then lets the editor show them;
            the recorder starts empty afterwards. */
        void hostWrites (std::initializer_list<Write> values)
        {
            for (auto& [index, value] : values)
                setParameter (index, value);

            tick();
            recorder.take();
        }

        /** Puts every parameter back to a fresh processor's value (not shown until a tick). */
        void resetParameters()
        {
            for (int i = 0; i < ParameterTable::numParameters; ++i)
                setParameter (i, ParameterTable::rows[(size_t) i].defaultValue);
        }

        /** A person's click on a button: the framework's own click path through the message queue. */
        void click (int row)
        {
            button (row).triggerClick();
            pump();
        }

        Speaker_QuillamoreCabsAudioProcessor processor;
        Speaker_QuillamoreCabsAudioProcessorEditor* editor = nullptr;
        WriteRecorder recorder;
    };
}
