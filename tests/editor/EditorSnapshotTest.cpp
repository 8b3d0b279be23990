// Renders the editor, as a fresh processor shows it, to build/artefacts/editor.png
// (no window needed) and checks the picture where the editor draws nothing
// but its background.

#include "EditorTestSupport.h"

using namespace EditorTest;

class EditorSnapshot : public EditorFixture {};

namespace
{
    void writePng (const juce::Image& image, const char* name)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                .getParentDirectory().getParentDirectory().getChildFile ("artefacts");
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (name);
        file.deleteFile();

        {
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
        }

        const auto reloaded = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (reloaded.isValid());
        EXPECT_EQ (reloaded.getWidth(), image.getWidth());
        EXPECT_EQ (reloaded.getHeight(), image.getHeight());
        std::cout << "editor snapshot: " << file.getFullPathName() << std::endl;
    }

    constexpr juce::uint32 background = 0xff231b1bu;

    // Background only: between the header and the headings, below the
    // columns, between the tone strip's headings and controls, between the
    // two strips, between the IR strip's columns and the Align button, and
    // in the session strip between the copy button and the sound menu.
    const std::pair<int, int> backgroundPoints[] { { 300, 200 }, { 300, 740 }, { 5, 5 }, { 595, 60 }, { 300, 752 }, { 2, 790 },
                                                   { 300, 822 }, { 240, 836 }, { 360, 836 }, { 2, 880 }, { 219, 904 }, { 300, 886 } };

    // The tone strip's sliders draw their tracks; the IR strip's buttons,
    // Mic 1's source line and the Align button draw; inside the Mic 1
    // activation button (on, so its on-colour); the Undo button and the
    // meters' tracks.
    const std::pair<int, int> drawnPoints[] { { 60, 784 }, { 190, 864 }, { 300, 838 }, { 130, 45 }, { 28, 904 }, { 480, 896 }, { 480, 912 } };
}

TEST_F (EditorSnapshot, RendersTheEditorToPng)
{
    tick();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    ASSERT_EQ (image.getWidth(), 600);
    ASSERT_EQ (image.getHeight(), 924);

    for (auto [x, y] : backgroundPoints)
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), background) << x << ", " << y;

    for (auto [x, y] : drawnPoints)
        EXPECT_NE (image.getPixelAt (x, y).getARGB(), background) << x << ", " << y;

    writePng (image, "editor.png");
}

// At 150 % the same picture, larger: the same points, scaled, are background
// or drawn; the panel's pixels at 100 % match the 150 % picture sampled back
// at their scaled places for most of the editor (edges aside).
TEST_F (EditorSnapshot, RendersTheEditorAt150Percent)
{
    tick();
    const auto atFull = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor->setScale (1.5f);
    tick();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    ASSERT_EQ (image.getWidth(), 900);
    ASSERT_EQ (image.getHeight(), 1386);

    const auto at = [&image] (int x, int y) { return image.getPixelAt (juce::roundToInt (x * 1.5f), juce::roundToInt (y * 1.5f)).getARGB(); };

    for (auto [x, y] : backgroundPoints)
        EXPECT_EQ (at (x, y), background) << x << ", " << y;

    for (auto [x, y] : drawnPoints)
        EXPECT_NE (at (x, y), background) << x << ", " << y;

    // Where the 100 % picture is background, the 150 % one mostly is too.
    int same = 0, compared = 0;

    for (int y = 1; y < 923; y += 3)
        for (int x = 1; x < 599; x += 3)
            if (atFull.getPixelAt (x, y).getARGB() == background)
            {
                ++compared;
                same += at (x, y) == background ? 1 : 0;
            }

    EXPECT_GT (same, compared * 95 / 100) << same << " of " << compared;

    writePng (image, "editor-150.png");
}
