// Renders the editor, as a fresh processor shows it, to build/artefacts/editor.png
// (no window needed) and checks the picture where the editor draws nothing
// but its background.

#include "EditorTestSupport.h"

using namespace EditorTest;

class EditorSnapshot : public EditorFixture {};

TEST_F (EditorSnapshot, RendersTheEditorToPng)
{
    tick();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    ASSERT_EQ (image.getWidth(), 600);
    ASSERT_EQ (image.getHeight(), 884);

    // Background only: between the header and the headings, below the
    // columns, between the tone strip's headings and controls, between the
    // two strips, and between the IR strip's columns and the Align button.
    for (auto [x, y] : { std::pair { 300, 200 }, { 300, 740 }, { 5, 5 }, { 595, 60 }, { 300, 752 }, { 2, 790 },
                         { 300, 822 }, { 240, 836 }, { 360, 836 }, { 2, 880 } })
        EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff231b1bu) << x << ", " << y;

    // The tone strip's sliders draw their tracks; the IR strip's buttons,
    // Mic 1's source line and the Align button draw.
    EXPECT_NE (image.getPixelAt (60, 784).getARGB(), 0xff231b1bu);
    EXPECT_NE (image.getPixelAt (190, 864).getARGB(), 0xff231b1bu);
    EXPECT_NE (image.getPixelAt (300, 838).getARGB(), 0xff231b1bu);

    // Something is drawn inside the Mic 1 activation button (on, so its on-colour).
    EXPECT_NE (image.getPixelAt (130, 45).getARGB(), 0xff231b1bu);

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getParentDirectory().getChildFile ("artefacts");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("editor.png");
    file.deleteFile();

    {
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    const auto reloaded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reloaded.isValid());
    EXPECT_EQ (reloaded.getWidth(), 600);
    EXPECT_EQ (reloaded.getHeight(), 884);
    std::cout << "editor snapshot: " << file.getFullPathName() << std::endl;
}
